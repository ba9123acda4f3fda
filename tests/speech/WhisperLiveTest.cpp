/*
 * Runs WhisperSttService with a real tiny model and a separate worker process, feeding it a
 * recorded WAV instead of a microphone, and checks its conversion and time limit rules as plain
 * functions. The fixture installs the models in a temporary folder, and listen() starts a period
 * whose texts arrive later through a callback. Status changes and texts go into one events list,
 * so the tests can compare their order. Audio, results and errors need the event loop, which
 * waitUntil keeps running, and a capture has to be chosen with useCapture before listen().
 */
#include "support/SpeechRuntime.h"
#include "support/WavCapture.h"

#include "support/TestUtil.h"

#include "services/downloads/ModelDownloadService.h"
#include "services/speech/SherpaOnnxLibrary.h"
#include "services/speech/WhisperModelManager.h"
#include "services/speech/WhisperSttService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Makes the parent folders and removes any old target first, because QFile::copy refuses to
// overwrite. The result of the removal is ignored, since a missing target is the normal case.
bool copyFile(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    return QFile::copy(from, to);
}

// Polls the condition while running the event loop, without which no timer, signal or worker reply
// would be delivered. The condition is evaluated once more at the end, so one that becomes true in
// the last pass still counts; it must therefore be free of side effects.
template <typename F> bool waitUntil(F done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The tiny model and the Silero model installed in a temporary app folder,
// and a recogniser that listens to the spoken WAV instead of a microphone.
class WhisperLive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp at once and the test body does not run, but TearDown still
        // does, with service still null.
        if (!SpeechAssets::present()) GTEST_SKIP() << SpeechAssets::kMissing;
        ASSERT_TRUE(dir.isValid());
        // The root is redirected before anything asks for the models folder, so the copies below
        // go to the temporary folder and not to the user's own data.
        AppPaths::setRootForTesting(dir.path());
        preferences = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        ModelDownloadService::instance().resetForTesting(preferences.get());
        SherpaOnnxLibrary::setRuntimeDirForTesting(SpeechRuntime::dir());
        const QString root = WhisperModelManager::modelsRoot();
        const QString tiny = SpeechAssets::file(QStringLiteral("sherpa-onnx-whisper-tiny"));
        for (const QString &name : QDir(tiny).entryList(QDir::Files))
            ASSERT_TRUE(copyFile(QDir(tiny).filePath(name),
                                 QDir(root).filePath(QStringLiteral("sherpa-onnx-whisper-tiny/") + name)));
        ASSERT_TRUE(copyFile(SpeechAssets::file(QStringLiteral("silero_vad.onnx")),
                             QDir(root).filePath(QStringLiteral("silero_vad.onnx"))));
        WhisperModelManager::instance().setSelectedModelId(QStringLiteral("tiny"));
        pcm = WavCapture::pcmOfWav(SpeechAssets::file(QStringLiteral("speech.wav")));
        // 16000 samples a second at 2 bytes each for 4 seconds is 128000 bytes. A shorter
        // recording would end before the positions and phrases the tests wait for.
        ASSERT_GT(pcm.size(), 16000 * 2 * 4);
        service = std::make_unique<WhisperSttService>();
        // Grants the microphone permission at once, so no prompt can hold up the test.
        service->setPermissionCheck([]() -> QCoro::Task<bool> { co_return true; });
        useCapture(pcm);
        QObject::connect(service.get(), &WhisperSttService::status, [this](const QString &s) { events << s; });
        QObject::connect(service.get(), &WhisperSttService::error, [this](const QString &e) { errors << e; });
    }
    // The service goes first, while the models and the test's paths are still in place. The
    // download service is a shared instance and must drop its pointer to preferences before the
    // fixture destroys them.
    void TearDown() override
    {
        service.reset();
        ModelDownloadService::instance().resetForTesting(nullptr);
        AppPaths::setRootForTesting(QString());
    }
    // 100 ms of audio every 50 ms: twice as fast as speech.
    void useCapture(QByteArray bytes, int chunkBytes = 3200, int intervalMs = 50)
    {
        // The factory keeps its own copy of the bytes and makes a fresh capture on each call. At
        // 16-bit, 16 kHz mono, 3200 bytes are 1600 samples, or 100 ms.
        service->setCaptureFactory([this, bytes, chunkBytes, intervalMs] {
            auto capture = std::make_unique<WavCapture>(bytes, chunkBytes, intervalMs);
            // Only a borrowed pointer is kept for reading the position; ownership passes to
            // whoever calls the factory, so the pointer is valid only as long as that capture
            // lives.
            this->capture = capture.get();
            return capture;
        });
    }
    // Returns whether listening started, not whether anything was heard. The callback stays in use
    // after the return and prefixes each text, so that events shows where finals fall among the
    // status changes.
    bool listen()
    {
        return TestUtil::await(service->startListening(QStringLiteral("en_US"), [this](const SttRecognitionResult &r) {
            results.append(r);
            events << (r.isFinal ? QStringLiteral("final:") : QStringLiteral("interim:")) + r.text;
        }));
    }
    // Builds a new list from results on each call, so it reflects what has arrived so far.
    QList<SttRecognitionResult> finals() const
    {
        QList<SttRecognitionResult> out;
        for (const auto &r : results)
            if (r.isFinal) out << r;
        return out;
    }

    // Declared first and so destroyed last: the preferences and the service are gone before their
    // folder is deleted.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<WhisperSttService> service;
    // Null until the service first calls the factory, which is why the waits test it before
    // reading the position.
    WavCapture *capture = nullptr;
    QByteArray pcm;
    QList<SttRecognitionResult> results;
    QStringList events;
    QStringList errors;
};

} // namespace

TEST(WhisperLiveRules, SamplesLanguagesAndLevels)
{
    // The bytes 00 80 are little-endian 0x8000, or -32768, which divided by 32768 gives -1.0; the
    // odd third byte is dropped. The lengths are explicit because a zero byte would otherwise end
    // the string.
    EXPECT_EQ(WhisperSttService::samplesFromPcm(QByteArray("\x00\x80\x01", 3)).size(), 1);
    EXPECT_EQ(WhisperSttService::samplesFromPcm(QByteArray("\x00\x80\x01", 3)).first(), -1.0f);
    EXPECT_EQ(WhisperSttService::samplesFromPcm(QByteArray("\x00", 1)).size(), 0);
    EXPECT_FLOAT_EQ(WhisperSttService::samplesFromPcm(QByteArray("\xff\x7f", 2)).first(), 32767.0f / 32768.0f);
    // Blank input becomes English; otherwise the part before the first hyphen or underscore is
    // kept, in lower case.
    const struct {
        const char *in;
        const char *out;
    } languages[] = {{"", "en"}, {"  ", "en"}, {"pt-BR", "pt"}, {"zh_Hans", "zh"}, {"EN_us", "en"}, {"de", "de"}};
    for (const auto &c : languages)
        EXPECT_EQ(WhisperSttService::normalizeLanguage(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(WhisperSttService::levelFromDbfs(-160), 0.0);
    EXPECT_EQ(WhisperSttService::levelFromDbfs(0), 1.0);
    // Halfway at -22.5 fits a straight scale that reaches zero at -45 dB: (-22.5 + 45) / 45 = 0.5.
    // Values beyond either end are clamped.
    EXPECT_DOUBLE_EQ(WhisperSttService::levelFromDbfs(-22.5), 0.5);
    EXPECT_EQ(WhisperSttService::levelFromDbfs(10), 1.0);
}

TEST_F(WhisperLive, HearsTheSpokenPhraseWithProvisionalThenFinalText)
{
    ASSERT_TRUE(listen()) << errors.join(u'\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return !finals().isEmpty(); }, 30000)) << events.join(u'\n').toStdString();
    EXPECT_EQ(finals().first().text, QString::fromLatin1(SpeechAssets::kTinyText));
    // At least one provisional result must already carry the whole phrase, not just some part of
    // it.
    bool sawInterim = false;
    for (const auto &r : results)
        if (!r.isFinal && r.text == QString::fromLatin1(SpeechAssets::kTinyText)) sawInterim = true;
    EXPECT_TRUE(sawInterim) << events.join(u'\n').toStdString();
    TestUtil::await(service->stopListening());
    EXPECT_EQ(events.first(), QStringLiteral("starting"));
    EXPECT_TRUE(events.contains(QStringLiteral("listening")));
    EXPECT_EQ(events.last(), QStringLiteral("notListening"));
    // Stopping after the phrase was finished must not deliver it a second time.
    EXPECT_EQ(finals().size(), 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(WhisperLive, StopInTheMiddleOfAWordDeliversTheFinalBeforeNotListening)
{
    ASSERT_TRUE(listen());
    // Into the speech (which runs from 1.0 s to 4.4 s), then stop.
    ASSERT_TRUE(waitUntil([&] { return capture && capture->position() >= 2 * 16000 * 2 + 8000; }, 20000));
    // The wait ended at 72000 bytes or more, 2.25 s into the recording, so the phrase is still
    // open and stopping has to finish it.
    TestUtil::await(service->stopListening());
    ASSERT_EQ(finals().size(), 1) << events.join(u'\n').toStdString();
    const qsizetype finalAt = events.indexOf(QStringLiteral("final:") + QString::fromLatin1(SpeechAssets::kTinyText));
    // indexOf gives -1 when the text never came, and -1 would pass the comparison below, so it is
    // ruled out first.
    ASSERT_GE(finalAt, 0);
    EXPECT_LT(finalAt, events.lastIndexOf(QStringLiteral("notListening")));
    EXPECT_FALSE(service->isListening());
}

TEST_F(WhisperLive, CancelDeliversNothingFurther)
{
    ASSERT_TRUE(listen());
    ASSERT_TRUE(waitUntil([&] { return capture && capture->position() >= 2 * 16000 * 2 + 8000; }, 20000));
    TestUtil::await(service->cancelListening());
    const qsizetype count = results.size();
    EXPECT_TRUE(finals().isEmpty());
    // The condition is never true, so this runs the event loop for the full 1500 ms and gives a
    // late result every chance to show up.
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(results.size(), count);
    EXPECT_EQ(events.last(), QStringLiteral("notListening"));
}

TEST_F(WhisperLive, AWorkerKilledWhileListeningEndsInAnErrorNotAHang)
{
    ASSERT_TRUE(listen());
    const qint64 pid = service->workerPid();
    // The check protects more than this test: kill with a pid of 0 signals the whole process
    // group, the test itself included.
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 10000));
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("speech worker ended")));
    EXPECT_FALSE(service->isReady());
    // The rest of the audio finds no worker: listening still ends cleanly.
    waitUntil([&] { return capture && capture->finished(); }, 20000);
    // Stopping must complete even though no worker is left to answer.
    TestUtil::await(service->stopListening());
    EXPECT_TRUE(finals().isEmpty());
    EXPECT_EQ(events.last(), QStringLiteral("notListening"));
    // The next period starts a new worker.
    results.clear();
    useCapture(pcm);
    ASSERT_TRUE(listen());
    ASSERT_TRUE(waitUntil([&] { return !finals().isEmpty(); }, 30000));
    TestUtil::await(service->stopListening());
}

// A worker that hangs in a decode holds recognition up only for the model's
// own limit (15 s for Tiny), not two minutes; the next worker is given twice
// as long, and hears the phrase.
TEST_F(WhisperLive, AHungDecodeIsGivenUpAtTheModelsLimit)
{
    QTemporaryDir workerDir;
    const QString hanging = workerDir.filePath(QStringLiteral("hanging-worker.sh"));
    QFile script(hanging);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes a few bytes that the service must accept as a started worker, since
    // listen() is expected to succeed, and then never answers. Because of exec, the sleep takes
    // over the shell's pid, so ending that pid ends the sleep as well.
    script.write("#!/bin/sh\nprintf '\\006\\000\\000\\000\\000\\000\\000\\000r1'\nexec sleep 300\n");
    // Linux refuses to execute a file that is still open for writing, so the script is closed
    // before the service starts it.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    service->setWorkerProgramForTesting(hanging);
    ASSERT_TRUE(listen()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(service->decodeLimitMs(), WhisperSttService::baseDecodeLimitMs(QStringLiteral("tiny")));
    const qint64 pid = service->workerPid();
    ASSERT_GT(pid, 0);
    // Well before the two minutes a hung decode used to get.
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 60000)) << events.join(u'\n').toStdString();
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("speech worker ended"))) << errors.first().toStdString();
    EXPECT_FALSE(service->isReady());
    // Signal 0 sends nothing and only asks whether the pid exists. A process that has ended but
    // was not yet waited for still exists, so this also requires the service to reap it.
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; }, 10000)) << "the hung worker still runs";
    // For Tiny that is at least 2 * 15000 = 30000 ms.
    EXPECT_GE(service->decodeLimitMs(), 2 * WhisperSttService::baseDecodeLimitMs(QStringLiteral("tiny")));
    TestUtil::await(service->stopListening());

    service->setWorkerProgramForTesting(QString());
    // Clears the earlier results, so that the wait below can be met only by text from the new
    // worker.
    results.clear();
    useCapture(pcm);
    ASSERT_TRUE(listen());
    ASSERT_TRUE(waitUntil([&] { return !finals().isEmpty(); }, 30000)) << events.join(u'\n').toStdString();
    EXPECT_EQ(finals().first().text, QString::fromLatin1(SpeechAssets::kTinyText));
    TestUtil::await(service->stopListening());
}

TEST(WhisperLiveRules, DecodeLimitsFollowTheModelAndWhatDecodesTook)
{
    EXPECT_EQ(WhisperSttService::baseDecodeLimitMs(QStringLiteral("tiny")), 15000);
    EXPECT_EQ(WhisperSttService::baseDecodeLimitMs(QStringLiteral("large-v3")), 90000);
    EXPECT_EQ(WhisperSttService::baseDecodeLimitMs(QStringLiteral("unknown")), WhisperSttService::kDecodeTimeoutMs);
    // A timeout doubles the limit; otherwise the larger of the old limit and six times the decode
    // time is kept, and both are capped at 120000. So 500 ms asks for only 3000 and leaves 15000,
    // while 60000 ms asks for 360000 and gets 120000.
    const struct {
        int limit;
        bool timedOut;
        qint64 took;
        int next;
    } cases[] = {
        {15000, false, 500, 15000},   // a quick decode changes nothing
        {15000, false, 4000, 24000},  // a slow one keeps six times its time
        {15000, true, 15000, 30000},  // one that ran out doubles the limit
        {90000, true, 90000, 120000}, // never past the most a decode gets
        {15000, false, 60000, 120000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WhisperSttService::nextDecodeLimitMs(c.limit, c.timedOut, c.took), c.next)
            << c.limit << " " << c.timedOut << " " << c.took;
}

TEST_F(WhisperLive, AMicrophoneThatDeliversOnlyZerosGetsTheSilentMicrophoneText)
{
    // 45 chunks of 100 ms are 4.5 s of silence, delivered every 5 ms and so over in about a
    // quarter of a second.
    useCapture(QByteArray(3200 * 45, '\0'), 3200, 5);
    ASSERT_TRUE(listen());
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 10000));
    EXPECT_EQ(errors.first(), QString::fromUtf8(WhisperSttService::kSilentMicrophoneMessage));
    // The message is a warning: the period goes on and still needs an explicit stop.
    EXPECT_TRUE(service->isListening());
    TestUtil::await(service->stopListening());
    EXPECT_TRUE(results.isEmpty());
}

TEST_F(WhisperLive, OddLengthChunksStillMakeWholeSamples)
{
    // 3-byte chunks split samples across chunks; only whole pairs count, so
    // the detector sees a shifted stream and must not crash; the phrase is
    // still heard when the chunks keep sample alignment (6 bytes).
    useCapture(pcm, 6, 1);
    ASSERT_TRUE(listen());
    // The outcome of the wait is not checked, because the point is to push many tiny chunks
    // through. 16000 bytes are half a second of audio.
    waitUntil([&] { return capture && capture->position() > 16000; }, 5000);
    TestUtil::await(service->cancelListening());
    useCapture(pcm.left(pcm.size() | 1), 3, 1);
    ASSERT_TRUE(listen());
    // At 3 bytes a millisecond, 16000 bytes take about 5.3 s, so this wait normally ends at its 5
    // s limit.
    waitUntil([&] { return capture && capture->position() > 16000; }, 5000);
    TestUtil::await(service->cancelListening());
    EXPECT_EQ(events.last(), QStringLiteral("notListening"));
}

TEST_F(WhisperLive, WithoutAModelTheEngineIsNotReadyAndSaysNothing)
{
    WhisperModelManager::instance().deleteModel(QStringLiteral("tiny"));
    // A missing model is an ordinary state: initialize returns false and the service counts as
    // initialized but not ready, with no error reported.
    EXPECT_FALSE(TestUtil::await(service->initialize(QStringLiteral("en"))));
    EXPECT_TRUE(service->isInitialized());
    EXPECT_FALSE(service->isReady());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WhisperLive, AGarbageModelFailsTheStartWithAClearError)
{
    const QString folder = QDir(WhisperModelManager::modelsRoot()).filePath(QStringLiteral("sherpa-onnx-whisper-tiny"));
    QFile encoder(QDir(folder).filePath(QStringLiteral("tiny-encoder.onnx")));
    // ReadWrite keeps the contents, where WriteOnly would empty the file before it could be cut in
    // half.
    ASSERT_TRUE(encoder.open(QIODevice::ReadWrite));
    encoder.resize(encoder.size() / 2); // a truncated encoder
    encoder.close();
    EXPECT_FALSE(TestUtil::await(service->initialize(QStringLiteral("en"))));
    EXPECT_FALSE(service->isReady());
    // Unlike a missing model, a damaged one must be reported.
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_FALSE(errors.last().isEmpty());
}
