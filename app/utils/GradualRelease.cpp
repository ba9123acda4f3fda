#include "utils/GradualRelease.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace GradualRelease
{

void release(QByteArray &&bytes)
{
    QByteArray held = std::move(bytes);
#ifdef Q_OS_LINUX
    // Only a buffer nobody else holds, and only whole pages inside it: the
    // allocator's own records around it stay as they are.
    if (held.size() < 2 * kStepBytes || !held.isDetached()) return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(held.data());
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t last = (start + std::uintptr_t(held.size())) / page * page;
    for (std::uintptr_t at = first; at < last; at += std::uintptr_t(kStepBytes)) {
        const std::uintptr_t length = std::min(std::uintptr_t(kStepBytes), last - at);
        madvise(reinterpret_cast<void *>(at), length, MADV_DONTNEED);
    }
#endif
    // What is left to unmap now costs little.
}

} // namespace GradualRelease
