#pragma once

// A memory area the App shares with one speech worker, so a synthesised clip
// reaches the App without passing through the pipe: the worker writes the
// WAV file into the area and its reply frame carries only the size. The App
// creates the area (a sealed memfd, one per worker process) and the worker
// inherits its descriptor. Header-only: the worker program compiles it too.
//
// One clip at a time: the first word of the area names the request whose clip
// lies there (0: the area is free). The worker writes only into a free area
// and names the request last; the App copies a clip out only when the area
// names the request of the reply at hand with the reply's size, then frees it.
// A clip that does not fit, or an area not yet freed, goes through the pipe.
//
// The area's size is sealed: no process can shrink it under the other's
// mapping (a read past the end of a shrunk file would kill the reader), so a
// broken or dying worker can leave only wrong bytes, which the App's checks of
// the WAV header refuse.

#include <QByteArray>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

class SpeechSharedAudio
{
public:
    // Bytes before the audio: the holder and size words, on a cache line of their own.
    static constexpr qsizetype kHeaderBytes = 64;

    // The App's side: a new area of `bytes` in all; none when the system refuses one.
    static std::unique_ptr<SpeechSharedAudio> create(qsizetype bytes)
    {
        if (bytes <= kHeaderBytes) return nullptr;
        const int fd = ::memfd_create("parvel-speech-audio", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0) return nullptr;
        if (::ftruncate(fd, off_t(bytes)) != 0 ||
            ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
            ::close(fd);
            return nullptr;
        }
        return map(fd, bytes);
    }

    // The worker's side: the area behind an inherited descriptor (which it
    // now owns); none unless it is an area of fixed size (sealed against
    // shrinking) with room for audio.
    static std::unique_ptr<SpeechSharedAudio> attach(int fd)
    {
        if (fd < 0) return nullptr;
        struct stat info = {};
        const int seals = ::fcntl(fd, F_GET_SEALS);
        if (::fstat(fd, &info) != 0 || info.st_size <= kHeaderBytes || seals < 0 || !(seals & F_SEAL_SHRINK)) {
            ::close(fd);
            return nullptr;
        }
        return map(fd, qsizetype(info.st_size));
    }

    ~SpeechSharedAudio()
    {
        ::munmap(m_base, size_t(m_bytes));
        ::close(m_fd);
    }
    SpeechSharedAudio(const SpeechSharedAudio &) = delete;
    SpeechSharedAudio &operator=(const SpeechSharedAudio &) = delete;

    int fd() const { return m_fd; }
    // The largest clip the area holds.
    qsizetype capacity() const { return m_bytes - kHeaderBytes; }

    // Worker: where to write a clip of `bytes`, or nullptr when it does not
    // fit or the App has not taken the last clip yet.
    char *reserve(qsizetype bytes)
    {
        if (bytes <= 0 || bytes > capacity() || holder().load(std::memory_order_acquire) != 0) return nullptr;
        return audio();
    }
    // Worker: the clip written after reserve() belongs to request `id`.
    void publish(quint32 id, qsizetype bytes)
    {
        size().store(quint32(bytes), std::memory_order_relaxed);
        holder().store(id, std::memory_order_release);
    }

    // App: the clip of request `id` with `bytes`, copied out, and the area
    // free again; none when the area holds no such clip (it stays as it is).
    std::optional<QByteArray> take(quint32 id, qsizetype bytes)
    {
        if (id == 0 || bytes <= 0 || bytes > capacity()) return std::nullopt;
        if (holder().load(std::memory_order_acquire) != id || size().load(std::memory_order_relaxed) != quint32(bytes))
            return std::nullopt;
        QByteArray out(bytes, Qt::Uninitialized);
        std::memcpy(out.data(), audio(), size_t(bytes));
        holder().store(0, std::memory_order_release);
        return out;
    }

private:
    static_assert(std::atomic_ref<quint32>::is_always_lock_free, "the area's words are shared between processes");

    SpeechSharedAudio(int fd, char *base, qsizetype bytes) : m_fd(fd), m_base(base), m_bytes(bytes) {}

    static std::unique_ptr<SpeechSharedAudio> map(int fd, qsizetype bytes)
    {
        void *base = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (base == MAP_FAILED) {
            ::close(fd);
            return nullptr;
        }
        return std::unique_ptr<SpeechSharedAudio>(new SpeechSharedAudio(fd, static_cast<char *>(base), bytes));
    }

    std::atomic_ref<quint32> holder() { return std::atomic_ref<quint32>(*reinterpret_cast<quint32 *>(m_base)); }
    std::atomic_ref<quint32> size() { return std::atomic_ref<quint32>(*reinterpret_cast<quint32 *>(m_base + 4)); }
    char *audio() { return m_base + kHeaderBytes; }

    int m_fd;
    char *m_base;
    qsizetype m_bytes;
};
