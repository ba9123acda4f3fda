#include <gtest/gtest.h>

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioFormat>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

namespace
{

// Qt Multimedia on GStreamer, as the App plays clips, with the plugins that
// clip playback uses (Debian's base and good sets): no PulseAudio plugin, as
// test machines run no sound server and that plugin leaks its connection when
// it cannot reach one; and not every plugin, as GLib leaks its first quark
// table by design once a full registry outgrows it. Must run before the process
// first uses Qt Multimedia (the suite runs alone).
bool useGStreamerWithoutSoundServer(const QTemporaryDir &dir)
{
    const QDir system(QStringLiteral("/usr/lib/x86_64-linux-gnu/gstreamer-1.0"));
    const QString plugins = dir.filePath(QStringLiteral("gst-plugins"));
    if (!system.exists() || !QDir().mkpath(plugins)) return false;
    const char *needed[] = {"coreelements",  "playback", "typefindfunctions", "app",      "audioconvert",
                            "audioresample", "volume",   "autodetect",        "wavparse", "audioparsers",
                            "id3demux",      "mpg123"};
    for (const char *name : needed) {
        const QString file = QStringLiteral("libgst%1.so").arg(QLatin1String(name));
        if (!system.exists(file) || !QFile::link(system.filePath(file), plugins + QLatin1Char('/') + file))
            return false;
    }
    qputenv("GST_PLUGIN_SYSTEM_PATH_1_0", plugins.toUtf8());
    qputenv("GST_REGISTRY_1_0", dir.filePath(QStringLiteral("registry.bin")).toUtf8());
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    return true;
}

// Half a second of a 440 Hz tone, written by sox in the format its name says.
QString makeToneClip(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"),
                                      QStringLiteral("-c"), QStringLiteral("1"), path, QStringLiteral("synth"),
                                      QStringLiteral("0.5"), QStringLiteral("sine"), QStringLiteral("440")});
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0) return {};
    return path;
}

struct DecodedClip {
    qint64 frames = 0;
    int sampleRate = 0;
    QString error;
};

DecodedClip decodeClip(const QString &path)
{
    DecodedClip out;
    QAudioDecoder decoder;
    // The samples as the PCM player takes them (the decoder converts).
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelCount(1);
    format.setSampleRate(22050);
    decoder.setAudioFormat(format);
    decoder.setSource(QUrl::fromLocalFile(path));
    QEventLoop loop;
    QObject::connect(&decoder, &QAudioDecoder::bufferReady, &loop, [&] {
        const QAudioBuffer buffer = decoder.read();
        out.frames += buffer.frameCount();
        out.sampleRate = buffer.format().sampleRate();
    });
    QObject::connect(&decoder, &QAudioDecoder::finished, &loop, &QEventLoop::quit);
    QObject::connect(&decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), &loop, [&] {
        out.error = decoder.errorString().isEmpty() ? QStringLiteral("decode error") : decoder.errorString();
        loop.quit();
    });
    QTimer::singleShot(20000, &loop, [&] {
        out.error = QStringLiteral("timed out");
        loop.quit();
    });
    decoder.start();
    loop.exec();
    return out;
}

} // namespace

// The App's media back-end (GStreamer with Debian's good and libav plugins)
// decodes both clip formats the speech engines write: WAV from the voice packs
// and the speech server, MP3 from the cloud voices.
TEST(ClipDecode, WavAndMp3DecodeToTheirFullLength)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(useGStreamerWithoutSoundServer(dir)) << "GStreamer plugins missing (scripts/deps.sh)";
    for (const QString &name : {QStringLiteral("tone.wav"), QStringLiteral("tone.mp3")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = makeToneClip(dir, name);
        ASSERT_FALSE(path.isEmpty()) << "sox could not write the clip (libsox-fmt-mp3 missing?)";
        const DecodedClip clip = decodeClip(path);
        ASSERT_TRUE(clip.error.isEmpty()) << clip.error.toStdString();
        ASSERT_GT(clip.sampleRate, 0);
        // MP3 adds encoder padding; both stay within a tenth of a second of 0.5 s.
        const double seconds = double(clip.frames) / clip.sampleRate;
        EXPECT_NEAR(seconds, 0.5, 0.1);
    }
}
