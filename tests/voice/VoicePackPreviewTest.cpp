// A voice pack imported from a link is untrusted: its preview is spoken in
// the speech worker process, so a pack that breaks or stalls the engine
// costs that process, never the App.
#include "support/FakeClipPlayer.h"
#include "support/TinyVoicePacks.h"

#include "services/speech/SpeechWav.h"
#include "services/speech/SpeechWorkerProtocol.h"
#include "services/speech/VoicePackImportService.h"
#include "services/storage/AppPaths.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

namespace
{
// The folder packed as a .tar.gz whose top folder has the given name.
QByteArray tarGzOf(const QString &folder, const QString &topName)
{
    QTemporaryDir work;
    // A link under topName gives the archive its top folder's name without copying or renaming the
    // caller's folder.
    if (!QFile::link(folder, work.filePath(topName))) return {};
    const QString out = work.filePath(QStringLiteral("pack.tar.gz"));
    QProcess tar;
    // With -h tar follows links, so the archive holds real files below topName. Without it the
    // archive would hold little more than the link itself. It also resolves links inside the
    // folder, such as the espeak-ng-data one in the broken pack below.
    tar.start(QStringLiteral("tar"), {QStringLiteral("-C"), work.path(), QStringLiteral("-czhf"), out, topName});
    // waitForFinished also returns false when tar cannot be started, so a missing program, a run
    // longer than a minute and a failed run all give an empty array, which the callers must treat
    // as a failure.
    if (!tar.waitForFinished(60000) || tar.exitCode() != 0) return {};
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A worker in the engine's place that keeps each synthesis request it is sent
// (as request.bin beside itself) and answers with a tenth of a second of
// silence, so a test sees exactly what reached the engine.
QString recordingWorker(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("recording-worker.py"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    // A frame is a little-endian 32-bit length, a 32-bit request id, one kind byte and the
    // payload. The length counts id and kind too: the ready frame with "recorder" has length 5 + 8
    // = 13. The request is written and closed before the answer goes out, so request.bin is
    // complete once a preview succeeds. The WAV has 2205 samples at 22050 Hz, a tenth of a second,
    // in 2 * 2205 = 4410 data bytes.
    file.write(R"(#!/usr/bin/python3
import os, struct, sys
here = os.path.dirname(os.path.abspath(__file__))
out, inp = sys.stdout.buffer, sys.stdin.buffer
def send(rid, kind, payload=b''):
    out.write(struct.pack('<IIc', 5 + len(payload), rid, kind) + payload)
    out.flush()
send(0, b'r', b'recorder')
while True:
    head = inp.read(4)
    if len(head) < 4:
        break
    body = inp.read(struct.unpack('<I', head)[0])
    rid, kind, payload = struct.unpack('<I', body[:4])[0], body[4:5], body[5:]
    if kind == b'x':
        break
    with open(os.path.join(here, 'request.bin'), 'wb') as f:
        f.write(payload)
    n = 2205
    wav = (b'RIFF' + struct.pack('<I', 36 + 2 * n) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 1, 22050, 44100, 2, 16)
           + b'data' + struct.pack('<I', 2 * n) + bytes(2 * n))
    send(rid, b'a', wav)
)");
    file.close();
    // The script is started as a program through its first line, which needs the execute bit.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Writes a shell script to run as the worker. It sends no ready frame by itself, so a body that
// prints nothing looks like a worker that never starts. The file name is fixed: a second script in
// the same folder replaces the first. An empty path means the file could not be written.
QString previewScript(const QString &folder, const QByteArray &body)
{
    const QString path = QDir(folder).filePath(QStringLiteral("stalling-worker.sh"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write("#!/bin/sh\n" + body + '\n');
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}
} // namespace

// Each test serves a pack from the fake HTTP server, stages it through the importer and reads the
// outcome from the fake player. The server is declared before the importer and so outlives it.
class VoicePackPreview : public TinyVoiceHome
{
protected:
    void SetUp() override
    {
        // The base sets up first because the importer's root is placed inside home.
        TinyVoiceHome::SetUp();
        ASSERT_TRUE(server.listen());
        importer.setRootForTests(home.filePath(QStringLiteral("support")));
        // The fixture keeps this pointer to see which clips were loaded and whether one is
        // playing; it never deletes the player itself.
        player = new FakeClipPlayer;
        importer.setPlayerForTests(player);
    }
    QString serve(const QString &name, const QByteArray &archive)
    {
        server.route("GET", u'/' + name, FakeHttpServer::Response::text(archive));
        return server.url(u'/' + name).toString();
    }
    // Waits for the whole import and turns its outcome into text: "<no failure>" when the pack is
    // staged, otherwise the reason. Comparing the text makes an unexpected reason appear in the
    // test's output.
    QString stage(const QString &name, const QByteArray &archive)
    {
        return TestUtil::await(TestUtil::catchFailure(importer.importFromUrl(serve(name, archive), {})));
    }

    FakeHttpServer server;
    VoicePackImportService importer;
    FakeClipPlayer *player = nullptr;
};

TEST_F(VoicePackPreview, AStagedPackSpeaksThroughTheWorker)
{
    const QString pack = TinyVoicePacks::write(QStringLiteral("vits"));
    ASSERT_FALSE(pack.isEmpty()) << "the tiny pack could not be written (python3-onnx)";
    const QByteArray archive = tarGzOf(pack, QStringLiteral("vits-piper-de_DE-eva-low"));
    ASSERT_FALSE(archive.isEmpty());
    ASSERT_EQ(stage(QStringLiteral("vits-piper-de_DE-eva-low.tar.gz"), archive), QStringLiteral("<no failure>"));
    // The suggestion is the voice's part of the pack name, capitalised: "vits-piper-de_DE-eva-low"
    // gives "Eva".
    EXPECT_EQ(importer.inspected()->suggestedDisplayName, QStringLiteral("Eva"));

    ASSERT_EQ(TestUtil::await(TestUtil::catchFailure(importer.preview(QStringLiteral("Hallo, so klinge ich.")))),
              QStringLiteral("<no failure>"));
    ASSERT_EQ(player->loaded.size(), 1);
    EXPECT_TRUE(player->playing);
    QFile clip(player->loaded.first());
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    // The header alone tells sample rate and length, so the rest of the clip is not read.
    const auto header = SpeechWav::readHeader(clip.read(SpeechWav::kHeaderBytes));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->sampleRate, 22050);
    EXPECT_GT(header->durationMs(), 0);

    // A second preview replaces the first clip; discarding stops it.
    ASSERT_EQ(TestUtil::await(TestUtil::catchFailure(importer.preview(QStringLiteral("Noch einmal.")))),
              QStringLiteral("<no failure>"));
    ASSERT_EQ(player->loaded.size(), 2);
    // The player's list keeps the paths of earlier clips, so first() still names the first
    // preview's file after it is deleted.
    EXPECT_FALSE(QFileInfo::exists(player->loaded.first()));
    TestUtil::await(importer.discardStaging());
    EXPECT_FALSE(player->playing);
    // With the staging discarded there is no pack to speak with, and preview reports that instead
    // of using the earlier one.
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(importer.preview(QStringLiteral("x")))),
              QStringLiteral("Import a pack first"));
    // The result is ignored: remove merely returns false if the file is already gone.
    QFile::remove(player->loaded.last());
}

// The engine is asked in its own request form: the first speaker, normal
// speed and the text as typed (not JSON read as numbers and text).
TEST_F(VoicePackPreview, TheEngineGetsTheFirstSpeakerAtNormalSpeedAndTheText)
{
    const QString pack = TinyVoicePacks::write(QStringLiteral("vits"));
    ASSERT_FALSE(pack.isEmpty()) << "the tiny pack could not be written (python3-onnx)";
    ASSERT_EQ(stage(QStringLiteral("vits-piper-de_DE-eva-low.tar.gz"),
                    tarGzOf(pack, QStringLiteral("vits-piper-de_DE-eva-low"))),
              QStringLiteral("<no failure>"));
    QTemporaryDir workerDir;
    importer.setWorkerForTests(recordingWorker(workerDir.path()), 30000, 30000);
    // The umlauts and the dash would show a wrong text encoding, and the quoted "speed" of 9 would
    // show a request that lets the text change the speed, which must stay 1.0.
    const QString text = QStringLiteral("Grüß Gott, so klinge ich – {\"speed\": 9}.");
    ASSERT_EQ(TestUtil::await(TestUtil::catchFailure(importer.preview(text))), QStringLiteral("<no failure>"));

    QFile request(workerDir.filePath(QStringLiteral("request.bin")));
    ASSERT_TRUE(request.open(QIODevice::ReadOnly));
    const auto asked = SpeechWorkerProtocol::readSynthesisRequest(request.readAll());
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->speakerId, 0);
    EXPECT_EQ(asked->speed, 1.0f);
    EXPECT_EQ(asked->text, text);
    ASSERT_EQ(player->loaded.size(), 1);
    EXPECT_TRUE(player->playing);
    // The clip lies in the App's own cache folder, never in the shared temporary folder.
    EXPECT_EQ(QFileInfo(player->loaded.first()).absolutePath(),
              QDir(AppPaths::cacheDir()).filePath(QStringLiteral("speech_clips")));
    TestUtil::await(importer.discardStaging());
    EXPECT_FALSE(QFileInfo::exists(player->loaded.first()));
}

TEST_F(VoicePackPreview, ABrokenOrStallingPackFailsWithoutTakingTheApp)
{
    const QString pack = TinyVoicePacks::write(QStringLiteral("vits"));
    ASSERT_FALSE(pack.isEmpty());
    QTemporaryDir broken;
    QFile model(broken.filePath(QStringLiteral("voice.onnx")));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    // These 4096 equal bytes are no ONNX model, but the file exists, so staging succeeds and the
    // failure comes only when the worker loads it.
    model.write(QByteArray(4096, '\x7f'));
    model.close();
    // The token list and phoneme data are the good pack's, which leaves the model as the only
    // broken part.
    ASSERT_TRUE(
        QFile::copy(QDir(pack).filePath(QStringLiteral("tokens.txt")), broken.filePath(QStringLiteral("tokens.txt"))));
    ASSERT_TRUE(QFile::link(QDir(pack).filePath(QStringLiteral("espeak-ng-data")),
                            broken.filePath(QStringLiteral("espeak-ng-data"))));
    ASSERT_EQ(stage(QStringLiteral("vits-broken.tar.gz"), tarGzOf(broken.path(), QStringLiteral("vits-broken"))),
              QStringLiteral("<no failure>"));
    const QString failure = TestUtil::await(TestUtil::catchFailure(importer.preview(QStringLiteral("Hallo."))));
    // Only the start is compared, because the reason after it comes from loading the model.
    EXPECT_TRUE(failure.startsWith(QStringLiteral("The voice pack could not be loaded: "))) << failure.toStdString();
    EXPECT_TRUE(player->loaded.isEmpty());

    // An engine that never answers is given up on at the time limit.
    ASSERT_EQ(stage(QStringLiteral("vits-piper-de_DE-eva-low.tar.gz"),
                    tarGzOf(pack, QStringLiteral("vits-piper-de_DE-eva-low"))),
              QStringLiteral("<no failure>"));
    // exec replaces the shell with sleep, so ending the worker's process ends the sleep too and
    // leaves no child behind.
    importer.setWorkerForTests(previewScript(clips.path(), "exec sleep 30"), 300, 300);
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(importer.preview(QStringLiteral("Hallo.")))),
              QStringLiteral("The voice pack could not be loaded: speech worker did not start in time"));
    // Ten seconds is far above the 300 ms limits but well below the 30 second sleep, so passing
    // shows that the limit ended the wait and not the script.
    EXPECT_LT(took.elapsed(), 10000);
    EXPECT_TRUE(player->loaded.isEmpty());
}

TEST_F(VoicePackPreview, APackWithoutPhonemeDataIsRefusedBeforeLoading)
{
    QTemporaryDir bare;
    for (const char *name : {"voice.onnx", "tokens.txt"}) {
        QFile file(bare.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed at the end of each round, which flushes its one byte before tar reads
        // the folder.
        file.write("x");
    }
    ASSERT_EQ(stage(QStringLiteral("vits-bare.tar.gz"), tarGzOf(bare.path(), QStringLiteral("vits-bare"))),
              QStringLiteral("<no failure>"));
    // A one-byte model could not be loaded either, so getting this message instead of "could not
    // be loaded" shows that the phoneme data is checked first.
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(importer.preview(QStringLiteral("Hallo.")))),
              QStringLiteral("espeak-ng-data missing. Download Kokoro once, or use a pack that includes it."));
}
