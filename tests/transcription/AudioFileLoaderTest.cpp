// Audio files of every kind into 16 kHz mono samples: WAV through the speech
// library's reader, other formats through the host's real decoder.
#include "TranscriptionTestKit.h"

#include "AppDelegate.h"
#include "services/transcription/AudioFileLoader.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

namespace
{
// Gives each test its own temporary folder through TMPDIR, so that files left over from decoding
// can be counted at the end. Without the speech runtime the tests are skipped.
class AudioLoading : public TranscriptionHome
{
protected:
    void SetUp() override
    {
        TranscriptionHome::SetUp();
        if (!SherpaOnnxLibrary::load(SherpaOnnxLibrary::defaultLibraryPath())) GTEST_SKIP() << "no speech runtime";
        delegate.registerAudioDecodeChannel();
        // Converted files land in a temporary folder of this test alone.
        previousTmp = qgetenv("TMPDIR");
        tmpSet = true;
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("tmp"))));
        qputenv("TMPDIR", path(QStringLiteral("tmp")).toUtf8());
        // Confirms that Qt really uses the new folder; otherwise the search for leftovers could
        // look in the wrong place.
        ASSERT_EQ(QDir::tempPath(), path(QStringLiteral("tmp")));
    }
    void TearDown() override
    {
        // TearDown also runs after SetUp has skipped the test. The flag is then still false, and
        // the TMPDIR of the process is left as it was.
        if (tmpSet) {
            // Converted files never stay behind, whatever happened.
            EXPECT_EQ(TranscriptionKit::decodeLeftovers(), QStringList());
            // qgetenv gives an empty array for an unset variable and for an empty one, so both end
            // up unset.
            if (previousTmp.isEmpty()) {
                qunsetenv("TMPDIR");
            } else {
                qputenv("TMPDIR", previousTmp);
            }
        }
        TranscriptionHome::TearDown();
    }
    QVector<float> load(const QString &file) { return TestUtil::await(AudioFileLoader::instance().load16kMono(file)); }
    // Gives the failure's text, or "<no failure>" if the file loaded.
    QString failureOf(const QString &file)
    {
        return TestUtil::await(TestUtil::catchFailure(AudioFileLoader::instance().load16kMono(file)));
    }

    AppDelegate delegate;
    QByteArray previousTmp;
    bool tmpSet = false;
};
} // namespace

// The expected length is frames * 16000 / rate: 48000 frames at 48 kHz shrink to 16000, and 8000
// frames at 8 kHz grow to 16000. For 22050 Hz the divisor 1.378125 is 22050 / 16000.
TEST_F(AudioLoading, WavFilesOfAnyRateBecome16kHz)
{
    struct Case {
        const char *name;
        int rate;
        int frames;
        qsizetype expected;
    };
    const Case cases[] = {
        {"same.wav", 16000, 16000, 16000}, {"upper.WAV", 16000, 8000, 8000}, // the extension test ignores case
        {"fast.wav", 48000, 48000, 16000}, {"cd.wav", 22050, 22050, qsizetype(std::floor(22050 / 1.378125))},
        {"phone.wav", 8000, 8000, 16000},
    };
    for (const Case &c : cases) {
        const QString file = path(QString::fromUtf8(c.name));
        // The tone's length is given in seconds, so upper.WAV with 8000 frames at 16000 Hz lasts
        // 0.5 s.
        TranscriptionKit::writePcmWav(file, c.rate, TranscriptionKit::toneSamples(c.rate, double(c.frames) / c.rate));
        const QVector<float> samples = load(file);
        EXPECT_EQ(samples.size(), c.expected) << c.name;
        float peak = 0;
        for (const float s : samples)
            peak = std::max(peak, std::abs(s));
        // Samples come out as floats scaled by 32768, so a peak of 8000 becomes about 0.244. The
        // tolerance lets resampling shift it slightly but catches a wrong scale.
        EXPECT_NEAR(peak, 8000.0 / 32768.0, 0.02) << c.name;
    }
}

TEST_F(AudioLoading, Mp3AndFlacGoThroughTheHostDecoder)
{
    const QString speech = SpeechAssets::file(QStringLiteral("speech.wav"));
    if (!SpeechAssets::present()) GTEST_SKIP() << SpeechAssets::kMissing;
    const QVector<float> reference = load(speech);
    // More than three seconds of speech, so the length comparison below has something to measure.
    ASSERT_GT(reference.size(), 16000 * 3);
    for (const char *name : {"talk.mp3", "talk.flac", "talk.m4a.ogg"}) {
        const QString file = path(QString::fromUtf8(name));
        // sox picks the format from the last suffix, so talk.m4a.ogg is an Ogg file. Writing at
        // 44100 Hz means that the loader has to bring the rate back down as well as decode.
        ASSERT_TRUE(TranscriptionKit::sox({speech, QStringLiteral("-r"), QStringLiteral("44100"), file})) << name;
        // The 1600 samples allowed below are 0.1 s at 16 kHz.
        const QVector<float> samples = load(file);
        // Same length within the codecs' padding (an MP3 frame is 1152 samples).
        EXPECT_NEAR(double(samples.size()), double(reference.size()), 1600.0) << name;
    }
}

// The suffix decides the wording: the mp3 and flac files fail with the conversion text and the
// bare file name, the wav files with the reading text and the full path. A missing file gets the
// same text as a broken one of its kind.
TEST_F(AudioLoading, BadFilesFailWithTheirTexts)
{
    QFile text(path(QStringLiteral("notes.mp3")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not audio at all\n");
    text.close();
    // Opening for writing creates the file, and the temporary QFile closes it at once with no
    // bytes in it.
    QFile(path(QStringLiteral("empty.wav"))).open(QIODevice::WriteOnly);
    TranscriptionKit::writePcmWav(path(QStringLiteral("zero-rate.wav")), 0, TranscriptionKit::toneSamples(100, 1));
    TranscriptionKit::writePcmWav(path(QStringLiteral("header-only.wav")), 16000, {}, 0);

    EXPECT_EQ(failureOf(path(QStringLiteral("notes.mp3"))), QStringLiteral("Audio conversion failed for notes.mp3"));
    EXPECT_EQ(failureOf(path(QStringLiteral("gone.flac"))), QStringLiteral("Audio conversion failed for gone.flac"));
    for (const char *name : {"empty.wav", "zero-rate.wav", "header-only.wav", "gone.wav"}) {
        const QString file = path(QString::fromUtf8(name));
        EXPECT_EQ(failureOf(file), QStringLiteral("Could not read audio from ") + file) << name;
    }
}

TEST_F(AudioLoading, AHeaderClaimingMoreThanTheFileHoldsReadsWhatIsThereOrFails)
{
    const QString file = path(QStringLiteral("short.wav"));
    // Half a second is 8000 samples or 16000 bytes, while the header claims 60 seconds, which is
    // 1920000 bytes.
    TranscriptionKit::writePcmWav(file, 16000, TranscriptionKit::toneSamples(16000, 0.5), 16000 * 2 * 60);
    const QString failure = TestUtil::await(TestUtil::catchFailure(AudioFileLoader::instance().load16kMono(file)));
    // Both outcomes are accepted. On success the file is loaded a second time to check its length,
    // because the first call kept only the failure text.
    if (failure == QLatin1String("<no failure>")) {
        // Read anyway: never more than the file holds.
        EXPECT_LE(load(file).size(), 8000);
    } else {
        EXPECT_EQ(failure, QStringLiteral("Could not read audio from ") + file);
    }
}

// Copies one file five times in a row, where a name built from the file name alone would collide.
TEST_F(AudioLoading, StorageCopiesNeverShareANameAndFailLoudly)
{
    const QString file = path(QStringLiteral("memo.wav"));
    TranscriptionKit::writePcmWav(file, 16000, TranscriptionKit::toneSamples(16000, 0.1));
    QStringList copies;
    for (int i = 0; i < 5; ++i)
        copies << AudioFileLoader::instance().copyToTranscriptionStorage(file);
    // Equal paths would collapse here and leave fewer than five.
    copies.removeDuplicates();
    ASSERT_EQ(copies.size(), 5);
    for (const QString &copy : copies) {
        EXPECT_TRUE(copy.startsWith(AudioFileLoader::storageDir() + u'/'));
        // The original name stays at the end, so what makes a copy unique stands in front of it.
        EXPECT_TRUE(copy.endsWith(QStringLiteral("_memo.wav"))) << copy.toStdString();
        EXPECT_EQ(QFileInfo(copy).size(), QFileInfo(file).size());
    }
    // This call is synchronous and throws directly, whereas load16kMono reports its failures
    // through the result that is awaited.
    EXPECT_THROW(AudioFileLoader::instance().copyToTranscriptionStorage(path(QStringLiteral("missing.wav"))),
                 TranscriptionError);
}
