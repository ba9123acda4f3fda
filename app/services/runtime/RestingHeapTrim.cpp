#include "services/runtime/RestingHeapTrim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

RestingHeapTrim::RestingHeapTrim(std::function<void()> release, int restMs, QObject *parent)
    : QObject(parent), m_release(release ? std::move(release) : &RestingHeapTrim::releaseFreePages)
{
    m_rest.setSingleShot(true);
    m_rest.setInterval(restMs);
    connect(&m_rest, &QTimer::timeout, this, [this] { m_release(); });
}

void RestingHeapTrim::setBusy(bool busy)
{
    if (busy)
        m_rest.stop();
    else
        m_rest.start();
}

void RestingHeapTrim::releaseFreePages()
{
#if defined(__GLIBC__)
    // Keeps the top pad the launcher set (the room a chat's rows take when it
    // opens), and gives back every whole free page below it, in every arena.
    malloc_trim(1024 * 1024);
#endif
}
