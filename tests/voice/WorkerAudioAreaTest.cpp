#include "support/FakeClipPlayer.h"
#include "support/TinyVoicePacks.h"

#include "services/speech/KokoroTtsService.h"
#include "services/speech/SpeechWav.h"
#include "services/speech/SpeechWorkerClient.h"
#include "services/speech/SpeechWorkerProtocol.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QSignalSpy>

namespace
{
namespace P = SpeechWorkerProtocol;
using TinyVoicePacks::waitUntil;

constexpr qsizetype kSmallArea = 64 * 1024;

// A shell script in place of the worker that finds the area's descriptor in
// its arguments (as FD), says it is ready, waits for the first request and
// then runs `body`.
QString fakeWorker(const QString &folder, const QString &name, const QByteArray &body)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write("#!/bin/sh\n"
               "FD=\n"
               "while [ $# -gt 0 ]; do [ \"$1\" = --shared-audio-fd ] && FD=$2; shift; done\n"
               "printf '\\006\\000\\000\\000\\000\\000\\000\\000r1'\n"
               "head -c 1 > /dev/null\n" +
               body + '\n');
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

SpeechWorkerReply synthesize(SpeechWorkerClient &worker, const QString &text)
{
    return TestUtil::await(worker.request(P::kSynthesize, P::synthesisRequest(text, 0, 1.0), 60000));
}

QString longText()
{
    QString text;
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("Guten Tag, das ist ein Satz zum Hören. ");
    return text;
}
} // namespace

class WorkerAudioArea : public TinyVoiceHome
{
};

// A clip that fits the area comes through it, a larger one through the pipe,
// and both are the very bytes a worker without an area sends; the area is
// free again for the clip after a large one.
TEST_F(WorkerAudioArea, ClipsThatFitComeThroughTheAreaLargerOnesThroughThePipe)
{
    ASSERT_TRUE(installPiper());
    const auto config = KokoroTtsService::workerConfigFor(QStringLiteral("de"));
    ASSERT_TRUE(config.has_value());
    SpeechWorkerClient shared;
    shared.setSharedAudioBytes(kSmallArea);
    SpeechWorkerClient plain;
    ASSERT_TRUE(TestUtil::await(shared.start(config->arguments(2)))) << shared.lastError().toStdString();
    ASSERT_TRUE(TestUtil::await(plain.start(config->arguments(2)))) << plain.lastError().toStdString();

    struct Case {
        QString text;
        bool viaArea;
    } cases[] = {{QStringLiteral("Guten Tag."), true}, {longText(), false}, {QStringLiteral("Hallo Welt."), true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.left(20).toStdString());
        const SpeechWorkerReply reply = synthesize(shared, c.text);
        const SpeechWorkerReply reference = synthesize(plain, c.text);
        ASSERT_TRUE(reply.ok) << reply.text.toStdString();
        ASSERT_TRUE(reference.ok) << reference.text.toStdString();
        EXPECT_EQ(reply.viaSharedAudio, c.viaArea);
        EXPECT_FALSE(reference.viaSharedAudio);
        EXPECT_EQ(reply.audio.size() > kSmallArea, !c.viaArea);
        const auto header = SpeechWav::readHeader(reply.audio);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(qsizetype(header->dataBytes), reply.audio.size() - SpeechWav::kHeaderBytes);
        EXPECT_TRUE(reply.audio == reference.audio);
    }
}

// A worker that dies while it writes a clip into the area fails that request
// only; the next worker gets an area of its own and speaks through it.
TEST_F(WorkerAudioArea, AWorkerThatDiesWhileWritingFailsOnlyItsRequest)
{
    ASSERT_TRUE(installPiper());
    // Request 1's clip of 4096 bytes, 16 of them written, announced; then death.
    const QString dying = fakeWorker(
        clips.path(), QStringLiteral("dies.sh"),
        "printf '\\001\\000\\000\\000\\000\\020\\000\\000\\020\\000\\000\\000' | dd of=/proc/self/fd/$FD "
        "conv=notrunc status=none\n"
        "printf 'RIFF\\044\\020\\000\\000WAVEfmt ' | dd of=/proc/self/fd/$FD bs=1 seek=64 conv=notrunc status=none\n"
        "printf '\\011\\000\\000\\000\\001\\000\\000\\000m\\000\\020\\000\\000'\n"
        "kill -9 $$");
    SpeechWorkerClient worker;
    worker.setSharedAudioBytes(kSmallArea);
    ASSERT_TRUE(TestUtil::await(worker.start({QStringLiteral("--role"), QStringLiteral("tts")}, 30000, dying)))
        << worker.lastError().toStdString();
    const SpeechWorkerReply died = synthesize(worker, QStringLiteral("Guten Tag."));
    EXPECT_FALSE(died.ok);
    EXPECT_TRUE(died.text.startsWith(QString::fromLatin1(SpeechWorkerClient::kEndedMessage)))
        << died.text.toStdString();
    EXPECT_TRUE(died.audio.isEmpty());

    const auto config = KokoroTtsService::workerConfigFor(QStringLiteral("de"));
    ASSERT_TRUE(config.has_value());
    ASSERT_TRUE(TestUtil::await(worker.start(config->arguments(2)))) << worker.lastError().toStdString();
    const SpeechWorkerReply spoken = synthesize(worker, QStringLiteral("Guten Tag."));
    ASSERT_TRUE(spoken.ok) << spoken.text.toStdString();
    EXPECT_TRUE(spoken.viaSharedAudio);
    EXPECT_TRUE(SpeechWav::readHeader(spoken.audio).has_value());
}

// What a broken worker can do to the area costs the App only that utterance:
// the area cannot be shrunk under the App's mapping (which would kill the App
// when it reads), a reply for a clip the area does not hold is refused, and
// bytes that are no WAV file never reach the player.
TEST_F(WorkerAudioArea, ABrokenWorkersAreaIsRefusedWithoutHarm)
{
    ASSERT_TRUE(installPiper());
    // The area names request 1 with a clip of `size` (4 little-endian bytes
    // in octal escapes), all of it written, whose first bytes are junk.
    const auto publish = [](const QByteArray &size) -> QByteArray {
        return "printf '\\001\\000\\000\\000" + size + size +
               "' | dd of=/proc/self/fd/$FD conv=notrunc status=none\n"
               "printf 'junkjunk' | dd of=/proc/self/fd/$FD bs=1 seek=64 conv=notrunc status=none\n";
    };
    // The reply frame for request 1 claims a clip of `size` in the area.
    const auto reply = [](const QByteArray &size) -> QByteArray {
        return "printf '\\011\\000\\000\\000\\001\\000\\000\\000m" + size + "'\nexec sleep 5";
    };
    const QByteArray size8000 = "\\100\\037\\000\\000";
    const QByteArray size8 = "\\010\\000\\000\\000";
    const QByteArray size16 = "\\020\\000\\000\\000";
    struct Case {
        const char *name;
        QByteArray body;
        const char *failure;
    } cases[] = {
        // Shrunk, the area's second page would lie past the end of the file.
        {"shrinks.sh", "truncate -s 0 /proc/self/fd/$FD 2>/dev/null\n" + publish(size8000) + reply(size8000),
         "not a WAV file"},
        {"unpublished.sh", reply(size8), "does not match"},
        {"other-size.sh", publish(size8) + reply(size16), "does not match"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *player = new FakeClipPlayer;
        KokoroTtsService engine(player, clips.path(), preferences.get());
        ASSERT_TRUE(TestUtil::await(engine.initialize({.language = QStringLiteral("de")})));
        engine.setWorkerProgramForTesting(fakeWorker(clips.path(), QString::fromLatin1(c.name), c.body));
        QSignalSpy failed(&engine, &SpeechEngine::failed);
        engine.speak(QStringLiteral("Guten Tag."));
        ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }));
        const QString failure = failed.first().at(1).toString();
        EXPECT_TRUE(failure.contains(QString::fromLatin1(c.failure))) << failure.toStdString();
        EXPECT_TRUE(player->loaded.isEmpty());
        engine.dispose();
    }
}
