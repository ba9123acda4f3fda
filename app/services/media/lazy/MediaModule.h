#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// Qt Multimedia (the microphone, the speakers, audio clips and the cameras),
// in the module libparvel-media.so so that only a process that records,
// plays or films maps it with the sound server's client libraries. Everything
// runs on the thread that calls it, like Qt Multimedia itself.
class MediaModule
{
public:
    // The module's file (libparvel-media.so) and its entry,
    // extern "C" const MediaModule *parvelMediaModule();
    static constexpr char kModuleName[] = "parvel-media";
    static constexpr char kModuleEntry[] = "parvelMediaModule";

    struct Camera {
        QString id;
        QString description;
    };

    // The default microphone recording signed 16-bit mono PCM.
    class Microphone
    {
    public:
        virtual ~Microphone() = default;
        // True when recording started, then every chunk read goes to `chunk`;
        // otherwise *error says why.
        virtual bool start(int sampleRate, std::function<void(const QByteArray &)> chunk, QString *error) = 0;
        virtual void stop() = 0;
        virtual bool isRecording() const = 0;
    };

    // The default output device, fed signed 16-bit mono PCM in push mode.
    // Destroying it closes the output.
    static constexpr const char *kNoOutputDevice = "No audio output device";
    class Speaker
    {
    public:
        virtual ~Speaker() = default;
        // False with *error when there is no output (kNoOutputDevice) or it
        // cannot be opened.
        virtual bool open(int sampleRate, QString *error) = 0;
        // The output failed (an underrun is no failure).
        virtual bool broken() const = 0;
        // Everything written has been played.
        virtual bool idle() const = 0;
        virtual qint64 bytesFree() const = 0;
        virtual qint64 write(const char *data, qint64 size) = 0;
        virtual qint64 processedUSecs() const = 0;
    };

    // One audio file at a time through the media back-end; its events come
    // through the callbacks given when it is made.
    class ClipPlayer
    {
    public:
        struct Events {
            std::function<void()> started;
            std::function<void(qint64)> positionChanged;
            std::function<void(qint64)> durationChanged;
            std::function<void()> completed;
            std::function<void(const QString &)> failed;
        };
        virtual ~ClipPlayer() = default;
        virtual void setSource(const QString &path) = 0;
        virtual void play() = 0;
        virtual void pause() = 0;
        virtual void seek(qint64 positionMs) = 0;
        virtual void stop() = 0;
        virtual bool isPlaying() const = 0;
        virtual qint64 positionMs() const = 0;
        virtual qint64 durationMs() const = 0;
    };

    // A camera; destroying it stops the camera.
    class CameraStream
    {
    public:
        virtual ~CameraStream() = default;
        virtual void start() = 0;
    };

    virtual bool hasMicrophone() const = 0;
    // Whether a sound output device is there to play on.
    virtual bool hasSpeaker() const = 0;
    virtual QList<Camera> cameras() const = 0;

    virtual std::unique_ptr<Microphone> createMicrophone() const = 0;
    virtual std::unique_ptr<Speaker> createSpeaker() const = 0;
    // Starting the media back-end connects to the sound server: make one
    // only when a clip is to be played.
    virtual std::unique_ptr<ClipPlayer> createClipPlayer(ClipPlayer::Events events) const = 0;
    // The camera of that id (empty: the default one); once started, its
    // pictures go to `frame` and a failure's text to `failed`. None when there
    // is no such camera, with *errorCode "no camera" or "camera not found".
    virtual std::unique_ptr<CameraStream> openCamera(const QString &id, std::function<void(const QImage &)> frame,
                                                     std::function<void(const QString &)> failed,
                                                     QString *errorCode) const = 0;
    // One photo from the default camera; none when nothing was taken. Throws
    // std::runtime_error with the camera's failure text.
    virtual QCoro::Task<std::optional<QImage>> capturePhoto() const = 0;

protected:
    ~MediaModule() = default;
};
