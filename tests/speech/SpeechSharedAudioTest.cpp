#include "services/speech/SpeechSharedAudio.h"

#include <QByteArray>
#include <QTemporaryFile>

#include <chrono>
#include <thread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{
constexpr qsizetype kArea = 4096 + SpeechSharedAudio::kHeaderBytes;

// The worker's view of an area: its own mapping through another descriptor,
// as the worker process gets it.
std::unique_ptr<SpeechSharedAudio> workerSide(const SpeechSharedAudio &app)
{
    return SpeechSharedAudio::attach(::fcntl(app.fd(), F_DUPFD_CLOEXEC, 0));
}

QByteArray clip(qsizetype bytes, char fill)
{
    return QByteArray(bytes, fill);
}

// The first `written` bytes of a clip for request id, as the worker writes it.
bool put(SpeechSharedAudio &worker, quint32 id, const QByteArray &bytes, qsizetype written)
{
    char *into = worker.begin(id, bytes.size());
    if (!into) return false;
    std::memcpy(into, bytes.constData(), size_t(written));
    worker.advance(written);
    return true;
}

using Take = SpeechSharedAudio::Take;
} // namespace

// A clip written by the worker is the App's once, for the request and size
// the worker named; until the App takes it the worker cannot overwrite it,
// and afterwards the area is free for the next clip.
TEST(SpeechSharedAudio, OneClipAtATimeForItsRequestAndSize)
{
    const auto app = SpeechSharedAudio::create(kArea);
    ASSERT_TRUE(app);
    const auto worker = workerSide(*app);
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker->capacity(), 4096);

    ASSERT_TRUE(put(*worker, 5, clip(1000, 'a'), 1000));
    // Held: the next clip must take the pipe.
    EXPECT_EQ(worker->begin(6, 10), nullptr);
    struct Case {
        quint32 id;
        qsizetype bytes;
    } refused[] = {{4, 1000}, {6, 1000}, {0, 1000}, {5, 999}, {5, 1001}, {5, 0}, {5, 5000}};
    QByteArray out;
    for (const Case &c : refused) {
        SCOPED_TRACE(testing::Message() << c.id << ' ' << c.bytes);
        EXPECT_EQ(app->take(c.id, c.bytes, &out, 0), Take::refused);
    }
    // A refusal leaves the clip where it is.
    EXPECT_EQ(app->take(5, 1000, &out, 0), Take::done);
    EXPECT_EQ(out, clip(1000, 'a'));
    // Taken: asked for again (a late or repeated reply), there is nothing.
    EXPECT_EQ(app->take(5, 1000, &out, 0), Take::refused);

    ASSERT_TRUE(put(*worker, 6, clip(4096, 'b'), 4096));
    EXPECT_EQ(app->take(6, 4096, &out, 0), Take::done);
    EXPECT_EQ(out, clip(4096, 'b'));
}

// A clip still being written is not the App's yet: once the writing has
// stopped for the time given, the App leaves it where it is (the worker's
// done reply, or its end, decides); a clip written while the App copies
// arrives whole.
TEST(SpeechSharedAudio, AClipIsTakenOnlyOnceWhollyWritten)
{
    const auto app = SpeechSharedAudio::create(kArea);
    ASSERT_TRUE(app);
    const auto worker = workerSide(*app);
    ASSERT_TRUE(worker);
    QByteArray whole(4096, Qt::Uninitialized);
    for (int i = 0; i < whole.size(); ++i)
        whole[i] = char(i * 7);

    char *into = worker->begin(3, whole.size());
    ASSERT_NE(into, nullptr);
    std::memcpy(into, whole.constData(), 1500);
    worker->advance(1500);
    QByteArray out;
    EXPECT_EQ(app->take(3, whole.size(), &out, 2000), Take::notReady);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(worker->begin(4, 10), nullptr); // still held for request 3
    std::memcpy(into + 1500, whole.constData() + 1500, size_t(whole.size() - 1500));
    worker->advance(whole.size());
    EXPECT_EQ(app->take(3, whole.size(), &out, 0), Take::done);
    EXPECT_EQ(out, whole);

    // Written in parts by another thread while the App copies along.
    into = worker->begin(9, whole.size());
    ASSERT_NE(into, nullptr);
    std::thread writer([&] {
        for (qsizetype done = 0; done < whole.size(); done += 512) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            std::memcpy(into + done, whole.constData() + done, 512);
            worker->advance(done + 512);
        }
    });
    out.clear();
    EXPECT_EQ(app->take(9, whole.size(), &out, 500000), Take::done);
    writer.join();
    EXPECT_EQ(out, whole);
}

// The worker finds no room for a clip larger than the area (nor an empty one).
TEST(SpeechSharedAudio, AClipLargerThanTheAreaFindsNoRoom)
{
    const auto app = SpeechSharedAudio::create(kArea);
    ASSERT_TRUE(app);
    const auto worker = workerSide(*app);
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker->begin(1, 4097), nullptr);
    EXPECT_EQ(worker->begin(1, 0), nullptr);
    EXPECT_EQ(worker->begin(0, 10), nullptr);
    EXPECT_NE(worker->begin(1, 4096), nullptr);
}

// Nobody can change the area's size under the other side's mapping (a read
// past the end of a shrunk file kills the reader), and the worker takes only
// an area sealed that way.
TEST(SpeechSharedAudio, TheAreaCannotShrinkOrGrow)
{
    const auto app = SpeechSharedAudio::create(kArea);
    ASSERT_TRUE(app);
    EXPECT_NE(::ftruncate(app->fd(), 0), 0);
    EXPECT_EQ(errno, EPERM);
    EXPECT_NE(::ftruncate(app->fd(), kArea * 2), 0);
    EXPECT_NE(::fcntl(app->fd(), F_ADD_SEALS, F_SEAL_WRITE), 0); // no seal can be added or removed

    // An unsealed memory file and a plain file are no areas for the worker.
    const int loose = ::memfd_create("loose", MFD_CLOEXEC);
    ASSERT_GE(loose, 0);
    ASSERT_EQ(::ftruncate(loose, kArea), 0);
    EXPECT_FALSE(SpeechSharedAudio::attach(::dup(loose)));
    ::close(loose);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.resize(kArea);
    EXPECT_FALSE(SpeechSharedAudio::attach(::dup(file.handle())));
    EXPECT_FALSE(SpeechSharedAudio::attach(-1));
    // Too small to hold anything but its header.
    EXPECT_FALSE(SpeechSharedAudio::create(SpeechSharedAudio::kHeaderBytes));
}
