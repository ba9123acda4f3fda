#include "services/speech/SpeechSharedAudio.h"

#include <QByteArray>
#include <QTemporaryFile>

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

bool put(SpeechSharedAudio &worker, quint32 id, const QByteArray &bytes)
{
    char *into = worker.reserve(bytes.size());
    if (!into) return false;
    std::memcpy(into, bytes.constData(), size_t(bytes.size()));
    worker.publish(id, bytes.size());
    return true;
}
} // namespace

// A clip written by the worker is the App's once, for the request and size
// the worker published; until the App takes it, the worker cannot overwrite
// it, and afterwards the area is free for the next clip.
TEST(SpeechSharedAudio, OneClipAtATimeForItsRequestAndSize)
{
    const auto app = SpeechSharedAudio::create(kArea);
    ASSERT_TRUE(app);
    const auto worker = workerSide(*app);
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker->capacity(), 4096);

    ASSERT_TRUE(put(*worker, 5, clip(1000, 'a')));
    // Held: the next clip must take the pipe.
    EXPECT_EQ(worker->reserve(10), nullptr);
    struct Case {
        quint32 id;
        qsizetype bytes;
    } refused[] = {{4, 1000}, {6, 1000}, {0, 1000}, {5, 999}, {5, 1001}, {5, 0}, {5, 5000}};
    for (const Case &c : refused) {
        SCOPED_TRACE(testing::Message() << c.id << ' ' << c.bytes);
        EXPECT_FALSE(app->take(c.id, c.bytes).has_value());
    }
    // A refusal leaves the clip where it is.
    EXPECT_EQ(app->take(5, 1000), clip(1000, 'a'));
    // Taken: asked for again (a late or repeated reply), there is nothing.
    EXPECT_FALSE(app->take(5, 1000).has_value());

    ASSERT_TRUE(put(*worker, 6, clip(4096, 'b')));
    EXPECT_EQ(app->take(6, 4096), clip(4096, 'b'));
}

// The worker finds no room for a clip larger than the area (nor an empty one).
TEST(SpeechSharedAudio, AClipLargerThanTheAreaFindsNoRoom)
{
    const auto app = SpeechSharedAudio::create(kArea);
    ASSERT_TRUE(app);
    const auto worker = workerSide(*app);
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker->reserve(4097), nullptr);
    EXPECT_EQ(worker->reserve(0), nullptr);
    EXPECT_NE(worker->reserve(4096), nullptr);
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
