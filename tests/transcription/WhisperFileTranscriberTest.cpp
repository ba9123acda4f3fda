// The file transcriber over the tiny Whisper-shaped model and spoken audio,
// in a real speech worker process.
#include "TranscriptionTestKit.h"

#include "services/speech/SpeechWorkerClient.h"
#include "services/transcription/AudioFileLoader.h"
#include "services/transcription/FileWorkerProtocol.h"
#include "services/transcription/WhisperFileTranscriber.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QtEndian>

#include <signal.h>

#include <vector>

#include <gtest/gtest.h>

namespace
{
// One call of the progress callback, kept in the order the calls came.
struct ProgressStep {
    double progress;
    QString label;
};

// Holds one transcriber, the spoken clip as 16 kHz samples, and the progress steps of the latest
// run(). Setup always installs the plain tiny model; a test that needs token times installs the
// timed one over it before its word run.
class FileTranscriber : public TranscriptionHome
{
protected:
    void SetUp() override
    {
        TranscriptionHome::SetUp();
        // A skip returns from SetUp at once, so the models are not copied and the test body does
        // not run, but TearDown still does.
        if (!SpeechAssets::present()) GTEST_SKIP() << SpeechAssets::kMissing;
        if (!SherpaOnnxLibrary::load(SherpaOnnxLibrary::defaultLibraryPath())) GTEST_SKIP() << "no speech runtime";
        installModels();
        speech =
            TestUtil::await(AudioFileLoader::instance().load16kMono(SpeechAssets::file(QStringLiteral("speech.wav"))));
        // More than four seconds at 16000 samples each; a clip that failed to load stops here and
        // not in a later comparison.
        ASSERT_GT(speech.size(), 16000 * 4);
    }
    void TearDown() override
    {
        // The transcriber goes first, while the database and the app root it was working with are
        // still in place; the base class then closes and resets them.
        transcriber.reset();
        TranscriptionHome::TearDown();
    }
    QList<TranscriptionSegment> run(const QVector<float> &samples, const QString &language, bool timestamps,
                                    const QString &granularity)
    {
        // Several tests call run() more than once; clearing here makes the steps and labels()
        // speak of the latest run alone.
        steps.clear();
        return TestUtil::await(transcriber->transcribeSamples(samples, 0, samples.size(), language, timestamps,
                                                              granularity,
                                                              [this](double progress, const QString &label) {
                                                                  steps.append({progress, label});
                                                              }));
    }
    // Passes an empty progress callback, so steps still holds what the last run() left there.
    QString failureOf(const QVector<float> &samples, const QString &granularity = QStringLiteral("phrase"))
    {
        return TestUtil::await(TestUtil::catchFailure(
            transcriber->transcribeSamples(samples, 0, samples.size(), QStringLiteral("en"), true, granularity, {})));
    }
    QStringList labels() const
    {
        QStringList out;
        for (const ProgressStep &step : steps)
            out << step.label;
        return out;
    }
    // The spoken sentence repeated with its silences to about `seconds`.
    QVector<float> longSpeech(int seconds)
    {
        const QString file = path(QStringLiteral("long.wav"));
        // One copy is taken as 5.4 s and the count is rounded up: 70 s gives 12.96, so 13 copies.
        // The repeat effect of sox counts the extra plays, hence one less, 12. When sox fails the
        // result is empty, which the callers' size checks catch.
        const int copies = int(std::ceil(seconds / 5.4));
        if (!TranscriptionKit::sox({SpeechAssets::file(QStringLiteral("speech.wav")), file, QStringLiteral("repeat"),
                                    QString::number(copies - 1)}))
            return {};
        return TestUtil::await(AudioFileLoader::instance().load16kMono(file));
    }

    std::unique_ptr<WhisperFileTranscriber> transcriber = std::make_unique<WhisperFileTranscriber>();
    QVector<float> speech;
    QList<ProgressStep> steps;
};
} // namespace

TEST_F(FileTranscriber, PhrasesComeFromTheSpeechStretches)
{
    const QList<TranscriptionSegment> segments = run(speech, QStringLiteral("en"), true, QStringLiteral("phrase"));
    ASSERT_FALSE(segments.isEmpty());
    // At 16 kHz a millisecond is 16 samples, so 80000 samples are 5000 ms.
    const qint64 clipMs = speech.size() / 16;
    for (const TranscriptionSegment &segment : segments) {
        EXPECT_EQ(segment.text, QString::fromLatin1(SpeechAssets::kTinyText));
        // The spoken part sits between the second of silence on each side.
        EXPECT_GE(segment.startMs, 500);
        EXPECT_LE(segment.endMs, clipMs - 500);
        EXPECT_LT(segment.startMs, segment.endMs);
    }
    ASSERT_GE(steps.size(), 2);
    EXPECT_EQ(steps.first().label, QStringLiteral("Transcribing segment 1…"));
    EXPECT_NEAR(steps.first().progress, 0.35, 1e-9);
    EXPECT_EQ(steps.last().label, QStringLiteral("Complete"));
    EXPECT_EQ(steps.last().progress, 1.0);
}

TEST_F(FileTranscriber, PlainTextIsOneSegmentOverTheClip)
{
    // With timestamps off the granularity has no say: the phrase setting still leads to the plain
    // method, as the labels below show.
    const QList<TranscriptionSegment> segments = run(speech, QStringLiteral("auto"), false, QStringLiteral("phrase"));
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0].startMs, 0);
    // The end is rounded, not cut off: 86408 samples are 5400.5 ms and give 5401, where an integer
    // division would give 5400.
    EXPECT_EQ(segments[0].endMs, std::llround(speech.size() / 16.0));
    EXPECT_EQ(segments[0].text, QString::fromLatin1(SpeechAssets::kTinyText));
    EXPECT_EQ(labels(), (QStringList{QStringLiteral("Transcribing…"), QStringLiteral("Complete")}));
}

TEST_F(FileTranscriber, WordsCarryTheLibrarysTokenTimes)
{
    // Copies the timed model over the plain one from SetUp. This has to come before the run,
    // because the worker reads the model files when it starts.
    installModels(true);
    const QList<TranscriptionSegment> words = run(speech, QStringLiteral("en"), true, QStringLiteral("word"));
    EXPECT_EQ(labels().first(), QStringLiteral("Transcribing with word timestamps…"));
    QStringList texts;
    for (const TranscriptionSegment &word : words) {
        texts << word.text;
        EXPECT_LT(word.startMs, word.endMs);
    }
    EXPECT_EQ(texts, QString::fromLatin1(SpeechAssets::kTinyText).split(u' '));
    // Neighbouring words may share a start time, so equal starts pass; only a step backwards
    // fails.
    for (qsizetype i = 1; i < words.size(); ++i)
        EXPECT_LE(words[i - 1].startMs, words[i].startMs);
}

TEST_F(FileTranscriber, WithoutTokenTimesTheWordMethodGivesOneSegment)
{
    // The plain tiny model's decoder has no attention output: no token times.
    const QList<TranscriptionSegment> words = run(speech, QStringLiteral("en"), true, QStringLiteral("word"));
    ASSERT_EQ(words.size(), 1);
    EXPECT_EQ(words[0].startMs, 0);
    EXPECT_EQ(words[0].endMs, std::llround(speech.size() / 16.0));
    EXPECT_EQ(words[0].text, QString::fromLatin1(SpeechAssets::kTinyText));
}

TEST_F(FileTranscriber, EmptyAudioGivesNothingInEveryMethod)
{
    // The three pairs reach the three methods: by speech stretch, by word, and plain.
    for (const auto &[timestamps, granularity] : {std::pair{true, "phrase"}, {true, "word"}, {false, "phrase"}})
        EXPECT_TRUE(run({}, QStringLiteral("en"), timestamps, QString::fromLatin1(granularity)).isEmpty())
            << granularity;
}

TEST_F(FileTranscriber, SilenceFallsBackToTheWholeClipInWindows)
{
    const QVector<float> silence(16000 * 3, 0.0f);
    const QList<TranscriptionSegment> segments = run(silence, QStringLiteral("en"), true, QStringLiteral("phrase"));
    // The label proves that the scan found no speech and the fallback was taken; the single
    // segment alone would not tell the two paths apart.
    EXPECT_TRUE(labels().contains(QStringLiteral("Transcribing full clip…")));
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0].startMs, 0);
    EXPECT_EQ(segments[0].endMs, 3000);
}

TEST_F(FileTranscriber, LongRecordingsAreTranscribedPastThirtySeconds)
{
    const QVector<float> clip = longSpeech(70);
    // 68 s is more than two windows of 28 s, so the clip is sure to reach into a third one.
    ASSERT_GT(clip.size(), 16000 * 68);
    const qint64 clipMs = clip.size() / 16;

    const QList<TranscriptionSegment> phrases = run(clip, QStringLiteral("en"), true, QStringLiteral("phrase"));
    ASSERT_GE(phrases.size(), 10);
    // Scanning and decoding overlap; the phrases still come in the clip's order.
    for (qsizetype i = 1; i < phrases.size(); ++i)
        EXPECT_LE(phrases[i - 1].endMs, phrases[i].startMs) << i;
    // The last step is left out because it is "Complete"; those before it must count up from 1
    // with no gap or repeat.
    for (qsizetype i = 0; i < steps.size() - 1; ++i)
        EXPECT_EQ(steps[i].label, QStringLiteral("Transcribing segment %1…").arg(i + 1));
    // 56000 ms is the end of the second 28 s window, so speech near the end of the clip was
    // reached too.
    EXPECT_GT(phrases.last().startMs, 56000);
    EXPECT_LE(phrases.last().endMs, clipMs);

    // The plain method walks the clip in three windows; a fourth decode would
    // mean the windows were not cut at 28 s.
    const QVector<float> silence(16000 * 70, 0.0f);
    // Silence has no speech stretches, so even a phrase run falls back to fixed windows: 0 to 28
    // s, 28 to 56 s, and the remaining 14 s.
    const QList<TranscriptionSegment> windows = run(silence, QStringLiteral("en"), true, QStringLiteral("phrase"));
    ASSERT_EQ(windows.size(), 3);
    EXPECT_EQ(windows[0].endMs, 28000);
    EXPECT_EQ(windows[1].startMs, 28000);
    EXPECT_EQ(windows[2].startMs, 56000);
    EXPECT_EQ(windows[2].endMs, 70000);

    // Words of all three windows, each shifted by its window's start.
    installModels(true);
    // Going from phrase to word granularity needs a new worker, so this run loads the timed files
    // just copied in and not the model of the runs above.
    const QList<TranscriptionSegment> words = run(clip, QStringLiteral("en"), true, QStringLiteral("word"));
    // Four words in each of three windows: indexes 0 to 3, 4 to 7 and 8 to 11. The checks below
    // look at the words on either side of the window borders.
    ASSERT_EQ(words.size(), 12);
    EXPECT_LT(words[3].startMs, 28000);
    EXPECT_GE(words[4].startMs, 28000);
    EXPECT_GE(words[8].startMs, 56000);
    EXPECT_LE(words.last().startMs, clipMs);
}

TEST_F(FileTranscriber, TheWorkerScansWhileItDecodes)
{
    const std::optional<WhisperModelPaths> paths = WhisperModelManager::instance().resolveModelPaths();
    const std::optional<QString> vad = WhisperModelManager::instance().resolveVadModelPath();
    ASSERT_TRUE(paths && vad);
    SpeechWorkerClient worker;
    ASSERT_TRUE(TestUtil::await(
        worker.start({QStringLiteral("--role"), QStringLiteral("file"), QStringLiteral("--encoder"), paths->encoder,
                      QStringLiteral("--decoder"), paths->decoder, QStringLiteral("--tokens"), paths->tokens,
                      QStringLiteral("--vad"), *vad, QStringLiteral("--language"), QStringLiteral("en")},
                     300000)))
        << worker.lastError().toStdString();
    // 28 / 5.4 rounds up to 6 copies, so each decode has about half a minute of audio to work
    // through and is still busy when the scan arrives.
    const QVector<float> clip = longSpeech(28);
    ASSERT_GT(clip.size(), 16000 * 20);
    // Three long decodes queued first, then a scan of the spoken sentence.
    const QByteArray window = SpeechWorkerProtocol::samplesPayload(clip.constData(), clip.size());
    // Each decode's time limit counts from its request: the last waits for the
    // two before it, minutes on loaded cores with the sanitizers.
    std::vector<QCoro::Task<SpeechWorkerReply>> decodes;
    // A QCoro task starts running when it is made, so all three requests are under way before the
    // scan is built. The vector keeps the tasks so that their replies can be awaited later.
    for (int i = 0; i < 3; ++i)
        decodes.push_back(worker.request(SpeechWorkerProtocol::kDecode, window, 600000));
    // The scan's payload is a four-byte little-endian word of flags followed by the samples. The
    // flags fill all four uninitialized bytes.
    QByteArray scan(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(FileWorkerProtocol::kVadReset | FileWorkerProtocol::kVadFlush, scan.data());
    scan += SpeechWorkerProtocol::samplesPayload(speech.constData(), speech.size());
    const SpeechWorkerReply found =
        TestUtil::await(worker.request(FileWorkerProtocol::kVoiceActivity, std::move(scan), 120000));
    ASSERT_TRUE(found.ok) << found.text.toStdString();
    // The second bracket matters: it is there only when at least one stretch was found, while an
    // empty list would read "[]".
    EXPECT_TRUE(found.text.startsWith(QStringLiteral("{\"segments\":[["))) << found.text.toStdString();
    // The scan did not wait for the decodes queued before it.
    EXPECT_FALSE(decodes.back().isReady());
    // Every decode is awaited before the shutdown, which also shows that the scan in between did
    // not spoil their results.
    for (QCoro::Task<SpeechWorkerReply> &decode : decodes) {
        const SpeechWorkerReply reply = TestUtil::await(std::move(decode));
        EXPECT_TRUE(reply.ok) << reply.text.toStdString();
        EXPECT_TRUE(reply.text.contains(QString::fromLatin1(SpeechAssets::kTinyText))) << reply.text.toStdString();
    }
    worker.shutdown();
}

TEST_F(FileTranscriber, TheWorkerIsKeptUntilLanguageGranularityOrModelChange)
{
    ASSERT_TRUE(TestUtil::await(transcriber->ensureReady(QStringLiteral("de"), false)));
    const qint64 first = transcriber->workerPid();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(TestUtil::await(transcriber->ensureReady(QStringLiteral("de"), false)));
    EXPECT_EQ(transcriber->workerStarts(), 1);
    EXPECT_EQ(transcriber->workerPid(), first);

    struct Step {
        const char *language;
        bool words;
        int starts;
    };
    // Starts are counted from the one above. A change of language or of the word flag adds one,
    // and the repeated row stays at 4. Going back to earlier settings starts again, since only the
    // current worker is kept.
    const Step steps[] = {{"auto", false, 2}, {"de", false, 3}, {"de", true, 4}, {"de", true, 4}, {"de", false, 5}};
    for (const Step &step : steps) {
        ASSERT_TRUE(TestUtil::await(transcriber->ensureReady(QString::fromLatin1(step.language), step.words)));
        EXPECT_EQ(transcriber->workerStarts(), step.starts) << step.language << step.words;
    }
    transcriber->disposeWorkerForModelChange();
    EXPECT_EQ(transcriber->workerPid(), 0);
    // The settings equal those of the last table row, so the sixth start comes from the disposal
    // alone.
    ASSERT_TRUE(TestUtil::await(transcriber->ensureReady(QStringLiteral("de"), false)));
    EXPECT_EQ(transcriber->workerStarts(), 6);
}

TEST_F(FileTranscriber, ADeadOrStalledWorkerFailsTheRunAndTheNextRunWorks)
{
    ASSERT_TRUE(TestUtil::await(transcriber->ensureReady(QStringLiteral("en"), false)));
    ::kill(pid_t(transcriber->workerPid()), SIGKILL);
    EXPECT_EQ(failureOf(speech), QStringLiteral("Transcription worker stopped"));

    ASSERT_TRUE(TestUtil::await(transcriber->ensureReady(QStringLiteral("en"), false)));
    const qint64 stalled = transcriber->workerPid();
    // A stopped process keeps its pid but answers nothing, so only the time limit can end this
    // run.
    ASSERT_EQ(::kill(pid_t(stalled), SIGSTOP), 0);
    transcriber->setTimeoutForTesting(1500);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf(speech), QStringLiteral("Transcription worker stopped"));
    // 60 s is the smallest limit decodeTimeoutMs gives, so ending sooner shows that the 1.5 s set
    // above was the one in force.
    EXPECT_LT(clock.elapsed(), 60000);
    ::kill(pid_t(stalled), SIGKILL);

    // The last run needs a fresh worker that loads its model, so the short limit must not stay.
    transcriber->setTimeoutForTesting(std::nullopt);
    EXPECT_FALSE(run(speech, QStringLiteral("en"), true, QStringLiteral("phrase")).isEmpty());
}

TEST_F(FileTranscriber, AMissingModelIsNotReady)
{
    WhisperModelManager::instance().deleteModel(QStringLiteral("tiny"));
    EXPECT_EQ(failureOf(speech), QStringLiteral("Whisper model is not ready"));
}

TEST(FileTranscriberLimits, DecodeTimeLimitsGrowWithTheAudio)
{
    // One minute, plus ten times the length of the audio, up to one hour: 28 s adds 280 s, while
    // ten hours of audio would pass the hour and are held to it.
    EXPECT_EQ(WhisperFileTranscriber::decodeTimeoutMs(0), 60000);
    EXPECT_EQ(WhisperFileTranscriber::decodeTimeoutMs(16000 * 28), 60000 + 280000);
    EXPECT_EQ(WhisperFileTranscriber::decodeTimeoutMs(qsizetype(16000) * 3600 * 10), 3600000);
}
