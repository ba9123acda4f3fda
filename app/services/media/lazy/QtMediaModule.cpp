/*
 * Reaches the microphone, speakers, clip playback and cameras through Qt Multimedia and hands them
 * out behind the MediaModule interface. parvelMediaModule returns one shared, fieldless module
 * object, whose create and open methods give the caller sole ownership of a fresh device object.
 * Recorded and streamed audio is mono 16-bit: the microphone pushes chunks to a callback, while
 * the speaker is fed by the caller through write. Failures show as a false or null result, a
 * failed callback or, for a photo, an exception. A speaker needs a successful open first, a camera
 * stream a call to start.
 */
#include "services/media/lazy/MediaModule.h"
#include "utils/ModuleEntry.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSink>
#include <QAudioSource>
#include <QCamera>
#include <QCameraDevice>
#include <QIODevice>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

namespace
{

// How long the camera may take to start and deliver one frame.
constexpr int kCameraCaptureTimeoutMs = 15000;

// Holds at most one running recording. m_source and m_device are set and cleared together, because
// the QIODevice belongs to the QAudioSource and dies with it.
class QtMicrophone final : public MediaModule::Microphone
{
public:
    ~QtMicrophone() override { stop(); }

    bool start(int sampleRate, std::function<void(const QByteArray &)> chunk, QString *error) override
    {
        // A second start replaces the running recording, so two callbacks never receive sound at
        // the same time. It happens before the device checks, so a failed start also leaves
        // nothing recording.
        stop();
        const QAudioDevice input = QMediaDevices::defaultAudioInput();
        if (input.isNull()) {
            if (error) *error = QStringLiteral("No microphone found");
            return false;
        }
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        // One sample takes two bytes, so a rate of 16000 gives 32000 bytes a second.
        format.setSampleFormat(QAudioFormat::Int16);
        if (!input.isFormatSupported(format)) {
            if (error) *error = QStringLiteral("The microphone cannot record 16 kHz mono audio");
            return false;
        }
        m_source = std::make_unique<QAudioSource>(input, format);
        m_device = m_source->start();
        if (!m_device) {
            if (error) *error = QStringLiteral("The microphone could not be opened");
            m_source.reset();
            return false;
        }
        // With m_context as the receiver, stop can cut this one connection without touching others
        // on the device. The callback is kept by the connection and runs for each non-empty read.
        QObject::connect(m_device, &QIODevice::readyRead, &m_context, [this, chunk = std::move(chunk)] {
            if (!m_device) return;
            const QByteArray bytes = m_device->readAll();
            if (!bytes.isEmpty()) chunk(bytes);
        });
        return true;
    }

    void stop() override
    {
        if (m_source) {
            // The connection goes first, so a readyRead raised while stopping can't reach the
            // callback. The device pointer is cleared last because resetting the source destroys
            // what it points to.
            if (m_device) m_device->disconnect(&m_context);
            m_source->stop();
            m_source.reset();
        }
        m_device = nullptr;
    }

    // Idle and suspended sources count as recording too; only a missing or stopped one does not.
    bool isRecording() const override { return m_source && m_source->state() != QAudio::StoppedState; }

private:
    QObject m_context; // of the device's connection
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_device = nullptr;
};

// The methods after open dereference m_sink and m_io without a check, so they may be called only
// after open has returned true.
class QtSpeaker final : public MediaModule::Speaker
{
public:
    ~QtSpeaker() override
    {
        if (m_sink) m_sink->stop();
    }

    bool open(int sampleRate, QString *error) override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            if (error) *error = QString::fromLatin1(MediaModule::kNoOutputDevice);
            return false;
        }
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        m_sink = std::make_unique<QAudioSink>(device, format);
        m_io = m_sink->start();
        if (!m_io) {
            m_sink.reset();
            if (error) *error = QStringLiteral("The audio output could not be opened");
            return false;
        }
        return true;
    }

    bool broken() const override
    {
        // An underrun only means that the writer was slower than playback, and more data can still
        // be written, so it doesn't count as broken.
        return m_sink->error() != QAudio::NoError && m_sink->error() != QAudio::UnderrunError;
    }
    bool idle() const override { return m_sink->state() == QAudio::IdleState; }
    qint64 bytesFree() const override { return m_sink->bytesFree(); }
    // May take fewer bytes than offered and returns the number taken, or -1 on error, so the
    // caller has to keep the rest.
    qint64 write(const char *data, qint64 size) override { return m_io->write(data, size); }
    qint64 processedUSecs() const override { return m_sink->processedUSecs(); }

private:
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_io = nullptr;
};

class QtClipPlayer final : public MediaModule::ClipPlayer
{
public:
    explicit QtClipPlayer(Events events)
    {
        m_player.setAudioOutput(&m_output);
        QObject::connect(&m_player, &QMediaPlayer::positionChanged, &m_player, events.positionChanged);
        QObject::connect(&m_player, &QMediaPlayer::durationChanged, &m_player, events.durationChanged);
        // A resume after a pause also enters PlayingState, so started can run several times for
        // one clip.
        QObject::connect(&m_player, &QMediaPlayer::playbackStateChanged, &m_player,
                         [started = events.started](QMediaPlayer::PlaybackState s) {
                             if (s == QMediaPlayer::PlayingState) started();
                         });
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player,
                         [this, completed = events.completed, failed = events.failed](QMediaPlayer::MediaStatus s) {
                             if (s == QMediaPlayer::EndOfMedia)
                                 completed();
                             else if (s == QMediaPlayer::InvalidMedia)
                                 failed(m_player.errorString());
                         });
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                         [failed = events.failed](QMediaPlayer::Error, const QString &message) { failed(message); });
    }
    ~QtClipPlayer() override { m_player.stop(); }

    void setSource(const QString &path) override { m_player.setSource(QUrl::fromLocalFile(path)); }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void seek(qint64 positionMs) override { m_player.setPosition(positionMs); }
    void stop() override { m_player.stop(); }
    bool isPlaying() const override { return m_player.playbackState() == QMediaPlayer::PlayingState; }
    qint64 positionMs() const override { return m_player.position(); }
    qint64 durationMs() const override { return m_player.duration(); }

private:
    // Declared before m_player so that it is destroyed after it: the player holds a plain pointer
    // to this output.
    QAudioOutput m_output;
    QMediaPlayer m_player;
};

class QtCameraStream final : public MediaModule::CameraStream
{
public:
    QtCameraStream(const QCameraDevice &device, std::function<void(const QImage &)> frame,
                   std::function<void(const QString &)> failed)
    {
        m_camera = new QCamera(device, &m_session);
        auto *sink = new QVideoSink(&m_session);
        m_session.setCamera(m_camera);
        m_session.setVideoSink(sink);
        QObject::connect(sink, &QVideoSink::videoFrameChanged, sink, [frame = std::move(frame)](const QVideoFrame &f) {
            if (f.isValid()) frame(f.toImage());
        });
        QObject::connect(m_camera, &QCamera::errorOccurred, m_camera,
                         [failed = std::move(failed)](QCamera::Error error, const QString &text) {
                             if (error != QCamera::NoError)
                                 failed(text.isEmpty() ? QStringLiteral("camera error") : text);
                         });
    }
    ~QtCameraStream() override { m_camera->stop(); }

    void start() override { m_camera->start(); }

private:
    QMediaCaptureSession m_session; // owns the camera and the sink
    QCamera *m_camera = nullptr;
};

class QtMediaModule final : public MediaModule
{
public:
    bool hasMicrophone() const override { return !QMediaDevices::audioInputs().isEmpty(); }
    bool hasSpeaker() const override { return !QMediaDevices::audioOutputs().isEmpty(); }

    QList<Camera> cameras() const override
    {
        QList<Camera> out;
        for (const QCameraDevice &device : QMediaDevices::videoInputs())
            out.append({QString::fromUtf8(device.id()), device.description()});
        return out;
    }

    std::unique_ptr<Microphone> createMicrophone() const override { return std::make_unique<QtMicrophone>(); }
    std::unique_ptr<Speaker> createSpeaker() const override { return std::make_unique<QtSpeaker>(); }
    std::unique_ptr<ClipPlayer> createClipPlayer(ClipPlayer::Events events) const override
    {
        return std::make_unique<QtClipPlayer>(std::move(events));
    }

    std::unique_ptr<CameraStream> openCamera(const QString &id, std::function<void(const QImage &)> frame,
                                             std::function<void(const QString &)> failed,
                                             QString *errorCode) const override
    {
        QCameraDevice chosen;
        for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
            // An empty id asks for the default camera. Ids are compared as the same UTF-8 text
            // that cameras hands out, so both conversions must stay alike.
            if (id.isEmpty() ? device.isDefault() : QString::fromUtf8(device.id()) == id) chosen = device;
        }
        // Only an empty id falls back to another device; an unknown id ends in "camera not found"
        // rather than opening a camera nobody picked.
        if (chosen.isNull() && id.isEmpty()) chosen = QMediaDevices::defaultVideoInput();
        if (chosen.isNull()) {
            if (errorCode) *errorCode = id.isEmpty() ? QStringLiteral("no camera") : QStringLiteral("camera not found");
            return nullptr;
        }
        return std::make_unique<QtCameraStream>(chosen, std::move(frame), std::move(failed));
    }

    // Waits up to 15 seconds for readiness and another 15 for the image, so about 30 seconds at
    // most. The result is an image, an empty optional when a ready camera delivered nothing, or an
    // exception carrying the failure text.
    QCoro::Task<std::optional<QImage>> capturePhoto() const override
    {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull()) throw std::runtime_error("No camera is available on this computer.");
        // One object tree per photo, gone when the photo is taken or the wait ends.
        auto session = std::make_unique<QMediaCaptureSession>();
        auto *camera = new QCamera(device, session.get());
        auto *capture = new QImageCapture(session.get());
        capture->setQuality(QImageCapture::VeryHighQuality);
        session->setCamera(camera);
        session->setImageCapture(capture);

        std::optional<QImage> photo;
        QString failure;
        // These handlers write into locals of the coroutine, which stay alive while it is
        // suspended. Connected before start, they also catch errors raised during it.
        QObject::connect(capture, &QImageCapture::imageCaptured, session.get(),
                         [&photo](int, const QImage &image) { photo = image; });
        QObject::connect(capture, &QImageCapture::errorOccurred, session.get(),
                         [&failure](int, QImageCapture::Error, const QString &text) { failure = text; });
        QObject::connect(camera, &QCamera::errorOccurred, session.get(),
                         [&failure](QCamera::Error, const QString &text) { failure = text; });
        camera->start();
        // Awaiting a change that has already happened would use up the whole timeout, so readiness
        // is tested first.
        if (!capture->isReadyForCapture()) {
            co_await qCoro(capture, &QImageCapture::readyForCaptureChanged,
                           std::chrono::milliseconds(kCameraCaptureTimeoutMs));
        }
        if (failure.isEmpty() && capture->isReadyForCapture()) {
            capture->capture();
            // For the same reason the wait is skipped when the image or an error arrived during
            // capture itself.
            if (!photo && failure.isEmpty()) {
                co_await qCoro(capture, &QImageCapture::imageCaptured,
                               std::chrono::milliseconds(kCameraCaptureTimeoutMs));
            }
        }
        camera->stop();
        if (!failure.isEmpty()) throw std::runtime_error(failure.toStdString());
        if (!photo && !capture->isReadyForCapture()) throw std::runtime_error("The camera did not start.");
        co_return photo;
    }
};

} // namespace

// extern "C" keeps the symbol name unmangled, so it can be looked up by name. The object is built
// on the first call and stays owned by this function; callers must not delete it.
extern "C" PARVEL_MODULE_ENTRY const MediaModule *parvelMediaModule()
{
    static const QtMediaModule module;
    return &module;
}
