// Audio files decoded to 16-bit mono WAV by the host, and the WAV writer's limits.
#include "AudioDecode.h"
#include "HostChannelTestSupport.h"
#include "support/ModuleFolderOverride.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <numbers>

namespace
{

// Checks the conversion of audio files to 16-bit mono WAV, partly by direct calls and partly
// through the app's channel. The inputs are tones written by hand in several encodings, so length
// and loudness of the result can be worked out beforehand. Results are read back as raw bytes:
// header fields at their fixed offsets, then the samples after byte 44. Failing conversions must
// give a reason and leave no output file behind.
const QString kDecode = AppDelegate::audioDecodeChannelName;

// The caller makes sure that four bytes exist at the offset; nothing is checked here.
quint32 u32At(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}
quint16 u16At(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

// Sample encodings of the WAV files the tests write by hand.
enum class ToneEncoding { Pcm16, Float32, MuLaw };

// G.711 mu-law of one 16-bit sample.
quint8 muLawOf(qint16 sample)
{
    // Added to the magnitude so that bit 7 or a higher one is set in any sample, which gives the
    // search below a bit to find.
    constexpr int bias = 0x84;
    // Widened to int, since -32768 has no positive counterpart in 16 bits.
    int magnitude = sample;
    const int sign = magnitude < 0 ? 0x80 : 0;
    if (magnitude < 0) magnitude = -magnitude;
    // The clip keeps the sum within 15 bits: 32635 + 132 = 32767.
    magnitude = std::min(magnitude, 32635) + bias;
    int exponent = 7;
    // Looks for the highest set bit, from bit 14 (exponent 7) down to bit 7 (exponent 0). For a
    // sample of 1000 the sum is 1132, whose highest bit is bit 10, so the exponent is 3.
    for (int mask = 0x4000; !(magnitude & mask) && exponent > 0; mask >>= 1)
        --exponent;
    // The four bits right below the highest one. For 1132 that is 1132 >> 6 = 17, and its low four
    // bits give 1.
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    // Mu-law bytes are stored inverted: 1000 gives 0x31 and is stored as 0xCE, and silence is
    // 0xFF.
    return quint8(~(sign | (exponent << 4) | mantissa));
}

// A WAV file written by hand: a 440 Hz tone at `amplitude` in every channel.
void writeToneWav(const QString &path, int rate, int channels, double seconds, double amplitude,
                  ToneEncoding encoding = ToneEncoding::Pcm16)
{
    // Zero seconds give zero frames, and so a well-formed file without any samples.
    const int frames = int(rate * seconds);
    const int bytesPerSample = encoding == ToneEncoding::Pcm16 ? 2 : encoding == ToneEncoding::Float32 ? 4 : 1;
    // The format tags of the WAV standard: 1 is integer PCM, 3 is floating point and 7 is mu-law.
    const quint16 formatTag = encoding == ToneEncoding::Pcm16 ? 1 : encoding == ToneEncoding::Float32 ? 3 : 7;
    QByteArray pcm;
    QDataStream samples(&pcm, QIODevice::WriteOnly);
    samples.setByteOrder(QDataStream::LittleEndian);
    // By default a QDataStream writes a float as eight bytes, which would not match the four per
    // sample promised in the header.
    samples.setFloatingPointPrecision(QDataStream::SinglePrecision);
    for (int i = 0; i < frames; ++i) {
        const double x = amplitude * std::sin(2 * std::numbers::pi * 440 * i / rate);
        // The amplitude must not exceed 1, or the value leaves the 16-bit range. At 0.5 the peak
        // is about 16384.
        const auto value = qint16(std::lround(x * 32767));
        // All channels carry the same sample, so averaging them to mono keeps the amplitude.
        for (int c = 0; c < channels; ++c) {
            if (encoding == ToneEncoding::Pcm16)
                samples << value;
            else if (encoding == ToneEncoding::Float32)
                samples << float(x);
            else
                samples << muLawOf(value);
        }
    }
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // Raw writes, because the stream operators would put a length in front of the text.
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8, plus the samples.
    out << quint32(36 + pcm.size());
    out.writeRawData("WAVEfmt ", 8);
    // The size of the format block, then its fields. For 16-bit stereo at 44100 Hz the byte rate
    // is 176400 and a frame takes 4 bytes.
    out << quint32(16) << formatTag << quint16(channels) << quint32(rate) << quint32(rate * channels * bytesPerSample)
        << quint16(channels * bytesPerSample) << quint16(bytesPerSample * 8);
    out.writeRawData("data", 4);
    out << quint32(pcm.size());
    file += pcm;
    QFile f(path);
    // A failed assertion leaves just this helper; the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file);
}

// Returns the largest absolute sample, or 0 for empty data. Samples are widened to int first, so
// -32768 counts as 32768, and an odd last byte is ignored.
int peakOf(const QByteArray &pcm)
{
    int peak = 0;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + i))));
    return peak;
}

// A file that cannot be opened reads as empty, which the size checks of the tests then catch.
QByteArray readWavBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(WavHeader, FieldsAndLimitsForATableOfSizes)
{
    struct Case {
        quint64 dataSize;
        qint64 rate;
        qint64 channels;
        qint64 bits;
        bool fits;
    };
    // Each field has its own limit. 65535 channels of 8 bits still fit, with a frame of 65535
    // bytes, while 4096 channels of 256 bits would need 131072 bytes a frame, too many for a
    // 16-bit field.
    const Case cases[] = {
        {0, 16000, 1, 16, true},
        {1, 16000, 1, 16, true},
        {96000, 16000, 1, 16, true},
        {96000, 44100, 2, 16, true},
        {0xFFFFFFFFull - 36, 16000, 1, 16, true},  // the last size whose RIFF size fits
        {0xFFFFFFFFull - 35, 16000, 1, 16, false}, // 36 + size would wrap
        {0xFFFFFFFFull, 16000, 1, 16, false},
        {0x100000000ull, 16000, 1, 16, false}, // 4 GiB exactly
        {5000000000ull, 16000, 1, 16, false},
        {100, 0, 1, 16, false},
        {100, -8000, 1, 16, false},
        {100, 0xFFFFFFFFll, 1, 8, true},   // byte rate just fits
        {100, 0xFFFFFFFFll, 1, 16, false}, // byte rate would not
        {100, 0x100000000ll, 1, 8, false},
        {100, 16000, 0, 16, false},
        {100, 16000, 65535, 8, true},
        {100, 16000, 65536, 16, false},
        {100, 16000, 4096, 256, false}, // block align past 16 bits
        {100, 16000, 1, 65536, false},
    };
    for (const Case &c : cases) {
        const std::optional<QByteArray> header = AudioDecode::wavHeader(c.dataSize, c.rate, c.channels, c.bits);
        ASSERT_EQ(header.has_value(), c.fits) << c.dataSize << " " << c.rate << " " << c.channels << " " << c.bits;
        // Refused sizes have no header to look at.
        if (!header) continue;
        const QByteArray &h = *header;
        ASSERT_EQ(h.size(), 44);
        EXPECT_EQ(h.mid(0, 4), "RIFF");
        EXPECT_EQ(u32At(h, 4), quint32(36 + c.dataSize));
        EXPECT_EQ(h.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(u32At(h, 16), 16u);
        EXPECT_EQ(u16At(h, 20), 1u);
        EXPECT_EQ(u16At(h, 22), quint16(c.channels));
        EXPECT_EQ(u32At(h, 24), quint32(c.rate));
        // Multiplied in 64 bits, as the product can pass 32 bits before the division by 8, for
        // example with the rate 0xFFFFFFFF.
        EXPECT_EQ(u32At(h, 28), quint32(quint64(c.rate) * c.channels * c.bits / 8));
        EXPECT_EQ(u16At(h, 32), quint16(c.channels * c.bits / 8));
        EXPECT_EQ(u16At(h, 34), quint16(c.bits));
        EXPECT_EQ(h.mid(36, 4), "data");
        EXPECT_EQ(u32At(h, 40), quint32(c.dataSize));
    }
}

TEST(WavWriter, WritesHeaderAndPcmAndCreatesTheFolders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a/b/c/out.wav"));
    const QByteArray pcm("\x01\x02\x03\x04\x05\x06", 6);
    // An empty result means success; otherwise it holds the reason.
    ASSERT_EQ(AudioDecode::writeWavFile(pcm, 16000, 1, 16, path), std::nullopt);
    const QByteArray written = readWavBytes(path);
    EXPECT_EQ(written, *AudioDecode::wavHeader(6, 16000, 1, 16) + pcm);

    // An existing file is replaced whole.
    ASSERT_EQ(AudioDecode::writeWavFile(QByteArray(2, '\0'), 8000, 1, 16, path), std::nullopt);
    // 44 bytes of header and the 2 new samples bytes; the 6 bytes written before are gone.
    EXPECT_EQ(readWavBytes(path).size(), 46);

    // A header that cannot be written leaves the old file as it was.
    const std::optional<QString> refused = AudioDecode::writeWavFile(pcm, 0, 1, 16, path);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(readWavBytes(path).size(), 46);
}

class AudioDecodeChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Has to come before any convert() call, which reaches the decoder through this channel.
        delegate.registerAudioDecodeChannel();
    }
    MethodResult convert(const QVariant &arguments)
    {
        return callHostChannel(kDecode, QStringLiteral("convertToWav"), arguments);
    }
    QTemporaryDir dir;
    AppDelegate delegate;
};

TEST_F(AudioDecodeChannelTest, StereoFileBecomesMonoAtTheRequestedRate)
{
    const QString source = dir.filePath(QStringLiteral("tone.wav"));
    writeToneWav(source, 44100, 2, 3.0, 0.5);
    // Neither folder exists yet; the conversion has to create them.
    const QString output = dir.filePath(QStringLiteral("new/folder/tone16k.wav"));
    const MethodResult result =
        convert(QVariantMap{{"sourcePath", source}, {"outputPath", output}, {"sampleRate", 16000}});
    ASSERT_TRUE(result.isSuccess()) << result.errorMessage.toStdString();
    EXPECT_EQ(result.value, QVariant(output));
    const QByteArray wav = readWavBytes(output);
    // Stops the test here on a short file, since the reads below go up to byte 44.
    ASSERT_GE(wav.size(), 44);
    const quint32 dataSize = u32At(wav, 40);
    EXPECT_EQ(qsizetype(dataSize), wav.size() - 44);
    EXPECT_EQ(u32At(wav, 4), dataSize + 36);
    EXPECT_EQ(u16At(wav, 22), 1u);
    EXPECT_EQ(u32At(wav, 24), 16000u);
    EXPECT_EQ(u32At(wav, 28), 32000u);
    EXPECT_EQ(u16At(wav, 32), 2u);
    EXPECT_EQ(u16At(wav, 34), 16u);
    // 3 seconds at 16000 samples of 2 bytes are 96000 bytes. The margin of 200 bytes allows for
    // 100 samples more or less from resampling.
    EXPECT_NEAR(double(dataSize), 96000.0, 200.0);
    // The tone survives the mix-down: neither silence nor clipping.
    const int peak = peakOf(wav.mid(44));
    EXPECT_GT(peak, 32767 * 0.3);
    EXPECT_LT(peak, 32767 * 0.7);
}

TEST_F(AudioDecodeChannelTest, OtherEncodingsAreDecodedToo)
{
    struct Case {
        ToneEncoding encoding;
        int rate;
        int channels;
    };
    const Case cases[] = {
        {ToneEncoding::Float32, 48000, 1}, {ToneEncoding::Float32, 22050, 2}, {ToneEncoding::MuLaw, 8000, 1}};
    for (const Case &c : cases) {
        const QString source = dir.filePath(QStringLiteral("in-%1-%2.wav").arg(c.rate).arg(c.channels));
        writeToneWav(source, c.rate, c.channels, 1.5, 0.5, c.encoding);
        const QString output = dir.filePath(QStringLiteral("out-%1-%2.wav").arg(c.rate).arg(c.channels));
        // No rate is given, so the output is at 16000 Hz whatever the source has, and 1.5 seconds
        // make 48000 bytes in all three cases.
        const MethodResult result = convert(QVariantMap{{"sourcePath", source}, {"outputPath", output}});
        ASSERT_TRUE(result.isSuccess()) << result.errorMessage.toStdString();
        const QByteArray wav = readWavBytes(output);
        EXPECT_EQ(u16At(wav, 22), 1u);
        EXPECT_EQ(u16At(wav, 34), 16u);
        EXPECT_NEAR(double(wav.size() - 44), 48000.0, 200.0) << c.rate;
        const int peak = peakOf(wav.mid(44));
        EXPECT_GT(peak, 32767 * 0.3) << c.rate;
        EXPECT_LT(peak, 32767 * 0.7) << c.rate;
    }
}

TEST_F(AudioDecodeChannelTest, SampleRateDefaultsTo16000)
{
    const QString source = dir.filePath(QStringLiteral("mono8k.wav"));
    writeToneWav(source, 8000, 1, 1.0, 0.25);
    // The invalid value stands for a request without the key. A rate sent as text or with a
    // fraction is not converted or rounded but replaced by the default.
    for (const QVariant &rate : {QVariant(), QVariant(QStringLiteral("22050")), QVariant(22050.5)}) {
        QVariantMap args{{"sourcePath", source}, {"outputPath", dir.filePath(QStringLiteral("out.wav"))}};
        if (rate.isValid()) args.insert(QStringLiteral("sampleRate"), rate);
        const MethodResult result = convert(args);
        ASSERT_TRUE(result.isSuccess()) << result.errorMessage.toStdString();
        const QByteArray wav = readWavBytes(dir.filePath(QStringLiteral("out.wav")));
        EXPECT_EQ(u32At(wav, 24), 16000u);
        EXPECT_NEAR(double(wav.size() - 44), 32000.0, 200.0);
    }
    // A whole number is taken as it is, here above the source's own 8000 Hz.
    const MethodResult other = convert(QVariantMap{
        {"sourcePath", source}, {"outputPath", dir.filePath(QStringLiteral("o.wav"))}, {"sampleRate", 24000}});
    ASSERT_TRUE(other.isSuccess());
    EXPECT_EQ(u32At(readWavBytes(dir.filePath(QStringLiteral("o.wav"))), 24), 24000u);
}

TEST_F(AudioDecodeChannelTest, FailuresAnswerDecodeFailedAndWriteNothing)
{
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    {
        // The inner block closes the file, so its text is on disk before the decoder reads it.
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just some words, no sound at all\n");
    }
    const QString image = dir.filePath(QStringLiteral("picture.png"));
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(image));
    const QString silent = dir.filePath(QStringLiteral("empty.wav"));
    // A correct header with no samples, so decoding itself works but yields nothing.
    writeToneWav(silent, 16000, 1, 0.0, 0.0);

    struct Case {
        QString source;
        QString description; // empty: the decoder's own words
        qint64 rate = 16000;
    };
    // The last two cases use the same empty file with rates of 0 and below, which must also end in
    // an error.
    const Case cases[] = {
        {dir.filePath(QStringLiteral("missing.mp3")), {}},
        {text, {}},
        {image, AudioDecode::noAudioTrack},
        {silent, AudioDecode::emptyPcmOutput},
        {silent, {}, 0},
        {silent, {}, -44100},
    };
    for (const Case &c : cases) {
        const QString output = dir.filePath(QStringLiteral("fail/out.wav"));
        const MethodResult result =
            convert(QVariantMap{{"sourcePath", c.source}, {"outputPath", output}, {"sampleRate", c.rate}});
        EXPECT_EQ(result.kind, MethodResult::Kind::Error) << c.source.toStdString();
        EXPECT_EQ(result.errorCode, QStringLiteral("DECODE_FAILED"));
        EXPECT_FALSE(result.errorMessage.isEmpty());
        if (!c.description.isEmpty()) {
            // Compared only where the reason is a fixed text of the converter; for the others any
            // non-empty message will do.
            EXPECT_EQ(result.errorMessage, c.description);
        }
        EXPECT_FALSE(result.errorDetails.isValid());
        // The output path is the same in all cases, so a file left behind by one would also show
        // up in the next.
        EXPECT_FALSE(QFile::exists(output));
    }
}

TEST(AudioDecode, DecodingStopsOnceThePcmOutgrowsTheHeader)
{
    // The real limit is 4 GiB; a small one shows the decoder stops and writes nothing.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("long.wav"));
    writeToneWav(source, 16000, 1, 2.0, 0.5);
    const QString output = dir.filePath(QStringLiteral("long16k.wav"));
    // At 16000 Hz the 2 seconds come to about 64000 bytes, well over the 20000 allowed here.
    EXPECT_EQ(AudioDecode::convertAudioToWav(source, output, 16000, 20000), AudioDecode::tooLongForWav);
    EXPECT_FALSE(QFile::exists(output));
    // A limit the audio stays under lets it through.
    EXPECT_EQ(AudioDecode::convertAudioToWav(source, output, 16000, 64044), std::nullopt);
    EXPECT_NEAR(double(readWavBytes(output).size() - 44), 64000.0, 200.0);
}

TEST(AudioDecode, WithoutItsModuleTheConversionFailsCleanlyUntilTheModuleIsBack)
{
    QTemporaryDir dir;
    QTemporaryDir empty;
    const QString source = dir.filePath(QStringLiteral("tone.wav"));
    writeToneWav(source, 16000, 1, 0.5, 0.5);
    const QString output = dir.filePath(QStringLiteral("out/tone16k.wav"));
    {
        // Points the module lookup at an empty folder until the end of this block.
        const ModuleFolderOverride missing(empty.path());
        const std::optional<QString> failure = AudioDecode::convertAudioToWav(source, output, 16000);
        // Checked first, because the next line reads the text inside.
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->startsWith(QStringLiteral("Cannot load the audio decoder: Cannot load ") +
                                        empty.filePath(QStringLiteral("libparvel-audio.so"))))
            << failure->toStdString();
        EXPECT_FALSE(QFile::exists(output));
    }
    // The same call now works, so a failed load is not remembered.
    EXPECT_EQ(AudioDecode::convertAudioToWav(source, output, 16000), std::nullopt);
    EXPECT_NEAR(double(readWavBytes(output).size() - 44), 16000.0, 200.0);
}

TEST_F(AudioDecodeChannelTest, MissingPathsAreInvalidArguments)
{
    // Either path missing, a path that is not text, a list in place of a map, and no argument at
    // all.
    const QVariant cases[] = {
        QVariantMap{{"sourcePath", "/tmp/a.mp3"}},
        QVariantMap{{"outputPath", "/tmp/a.wav"}},
        QVariantMap{{"sourcePath", 3}, {"outputPath", "/tmp/a.wav"}},
        QVariantList{"/tmp/a.mp3", "/tmp/a.wav"},
        QVariant(),
    };
    for (const QVariant &argument : cases) {
        const MethodResult result = convert(argument);
        EXPECT_EQ(result.kind, MethodResult::Kind::Error);
        EXPECT_EQ(result.errorCode, QStringLiteral("INVALID_ARGS"));
        EXPECT_EQ(result.errorMessage, QStringLiteral("sourcePath and outputPath required"));
        // The rejected argument comes back unchanged as the error's details.
        EXPECT_EQ(result.errorDetails, argument);
    }
    EXPECT_EQ(callHostChannel(kDecode, QStringLiteral("convert")).kind, MethodResult::Kind::NotImplemented);
}

} // namespace
