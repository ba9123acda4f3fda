#pragma once

// A memory area the App shares with one speech worker, so a synthesised clip
// reaches the App without passing through the pipe: the worker writes the
// WAV file into the area and its reply frame carries only the size. The App
// creates the area (a sealed memfd, one per worker process) and the worker
// inherits its descriptor. Header-only: the worker program compiles it too.
//
// One clip at a time: the header names the request whose clip lies there (0:
// the area is free), the clip's size, and how many of its bytes are written.
// The worker takes only a free area, names the request and tells the App
// before it writes the clip, so the App wakes while the samples are being
// converted and copies each part as it is done; a clip that does not fit, or
// an area not yet freed, goes through the pipe. The App copies only a clip of
// the request and size its reply names, then frees the area.
//
// The area's size is sealed: no process can shrink it under the other's
// mapping (a read past the end of a shrunk file would kill the reader), so a
// broken or dying worker can leave only wrong bytes, which the App's checks of
// the WAV header refuse.

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

class SpeechSharedAudio
{
public:
    // Bytes before the audio: the holder, size and written words, on a cache line of their own.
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

    // Worker: the area for request `id`'s clip of `bytes`, none of them
    // written yet; nullptr when it does not fit or the App has not taken the
    // last clip yet.
    char *begin(quint32 id, qsizetype bytes)
    {
        if (id == 0 || bytes <= 0 || bytes > capacity() || holder().load(std::memory_order_acquire) != 0)
            return nullptr;
        size().store(quint32(bytes), std::memory_order_relaxed);
        written().store(0, std::memory_order_relaxed);
        holder().store(id, std::memory_order_release);
        return audio();
    }
    // Worker: the clip's first `bytes` are written.
    void advance(qsizetype bytes) { written().store(quint32(bytes), std::memory_order_release); }

    enum class Take {
        done,     // the whole clip is in *out, and the area is free again
        notReady, // still being written: ask again later
        refused,  // the area holds no clip of that request and size
    };
    // App: copies request `id`'s clip of `bytes` out as the worker writes it,
    // waiting while the writing goes on; gives up (notReady) once it has not
    // moved for `stallUs` microseconds.
    Take take(quint32 id, qsizetype bytes, QByteArray *out, int stallUs)
    {
        if (id == 0 || bytes <= 0 || bytes > capacity()) return Take::refused;
        if (holder().load(std::memory_order_acquire) != id || size().load(std::memory_order_relaxed) != quint32(bytes))
            return Take::refused;
        out->resize(bytes);
        qsizetype copied = 0;
        auto lastMove = std::chrono::steady_clock::now();
        while (copied < bytes) {
            const qsizetype ready = qMin<qsizetype>(written().load(std::memory_order_acquire), bytes);
            if (ready > copied) {
                std::memcpy(out->data() + copied, audio() + copied, size_t(ready - copied));
                copied = ready;
                lastMove = std::chrono::steady_clock::now();
                continue;
            }
            if (std::chrono::steady_clock::now() - lastMove > std::chrono::microseconds(stallUs)) {
                out->clear();
                return Take::notReady;
            }
            giveWay();
        }
        holder().store(0, std::memory_order_release);
        return Take::done;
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
    std::atomic_ref<quint32> written() { return std::atomic_ref<quint32>(*reinterpret_cast<quint32 *>(m_base + 8)); }
    // The App's wake-up may have put it on the worker's processor, in front
    // of the worker: giving way lets the worker go on writing.
    static void giveWay() { ::sched_yield(); }
    char *audio() { return m_base + kHeaderBytes; }

    int m_fd;
    char *m_base;
    qsizetype m_bytes;
};
