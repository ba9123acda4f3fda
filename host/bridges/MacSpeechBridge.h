#pragma once

#include "services/channels/EventChannel.h"
#include "services/channels/MethodChannel.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// A live-audio recognition request: audio goes in as it is captured.
class SpeechAudioRequest
{
public:
    virtual ~SpeechAudioRequest() = default;
    virtual void append(const float *samples, int frames) = 0;
    virtual void endAudio() = 0;
};

class SpeechRecognitionTask
{
public:
    virtual ~SpeechRecognitionTask() = default;
    // The task then reports its end through its result handler.
    virtual void cancel() = 0;
};

struct SpeechResult {
    QString text;
    bool isFinal = false;
};

// The system recogniser for one locale.
class SpeechRecognizer
{
public:
    // Called on the main thread with a result, an error text, or both.
    using ResultHandler = std::function<void(const std::optional<SpeechResult> &, const std::optional<QString> &)>;
    virtual ~SpeechRecognizer() = default;
    virtual bool isAvailable() const = 0;
    virtual bool supportsOnDeviceRecognition() const = 0;
    virtual std::shared_ptr<SpeechAudioRequest> makeRequest(bool requiresOnDevice) = 0;
    virtual std::shared_ptr<SpeechRecognitionTask> start(const std::shared_ptr<SpeechAudioRequest> &request,
                                                         ResultHandler handler) = 0;
};

// The system's speech services: the launch and bundle conditions, the
// permission, and recognisers by locale.
class SpeechSystem
{
public:
    virtual ~SpeechSystem() = default;
    virtual bool launchedBySystem() const = 0;
    virtual bool hasUsageString() const = 0;
    // "notDetermined", "denied", "restricted", "authorized" or "unknown".
    virtual QString authorizationStatus() const = 0;
    // Asks the user; `done` gets the status text on the main thread.
    virtual void requestAuthorization(std::function<void(const QString &)> done) = 0;
    virtual QStringList supportedLocales() const = 0;
    // A recogniser for the locale ("de-DE"), or for the default locale when
    // none is given; null when none can be made.
    virtual std::shared_ptr<SpeechRecognizer> recognizer(const std::optional<QString> &locale) = 0;
};

// The microphone: a tap on the input's bus 0 with buffers of 1024 frames.
class SpeechAudioInput
{
public:
    // Called on the audio thread with the first channel's samples.
    using Tap = std::function<void(const float *samples, int frames)>;
    virtual ~SpeechAudioInput() = default;
    virtual void installTap(Tap tap) = 0;
    virtual void removeTap() = 0;
    // Prepares and starts; none on success, else the failure's description.
    virtual std::optional<QString> start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

// A machine without the system recogniser (every Linux machine).
class UnsupportedSpeechSystem : public SpeechSystem
{
public:
    bool launchedBySystem() const override;
    bool hasUsageString() const override { return false; }
    QString authorizationStatus() const override { return QStringLiteral("notDetermined"); }
    void requestAuthorization(std::function<void(const QString &)> done) override;
    QStringList supportedLocales() const override { return {}; }
    std::shared_ptr<SpeechRecognizer> recognizer(const std::optional<QString> &) override { return nullptr; }
};

class UnsupportedSpeechAudioInput : public SpeechAudioInput
{
public:
    void installTap(Tap) override {}
    void removeTap() override {}
    std::optional<QString> start() override { return QStringLiteral("no audio input"); }
    void stop() override {}
    bool isRunning() const override { return false; }
};

// One recognition session at a time, streaming status, level, results and
// errors to the current listener. Everything but the tap runs on the main thread.
class MacSpeechEngine
{
public:
    MacSpeechEngine(std::shared_ptr<SpeechSystem> system, std::shared_ptr<SpeechAudioInput> audio);
    ~MacSpeechEngine();

    void start(const QString &localeId, bool onDevice, const std::shared_ptr<EventSink> &sink);
    void stop(bool finishRequest);
    void dropSink() { m_sink.reset(); }

    bool isAvailable() const;
    bool launchAndUsageHold() const;
    bool isRunning() const { return m_isRunning; }
    SpeechSystem &system() { return *m_system; }

    // The level of one buffer: root mean square × 3.5, at most 1.
    static double level(const float *samples, int frames);

private:
    struct Session;
    void emitEvent(const QVariantMap &event);
    void end();

    std::shared_ptr<SpeechSystem> m_system;
    std::shared_ptr<SpeechAudioInput> m_audio;
    std::shared_ptr<SpeechRecognizer> m_recognizer;
    std::shared_ptr<Session> m_session;
    std::shared_ptr<EventSink> m_sink;
    bool m_isRunning = false;
    // The tap reads the current request on the audio thread.
    std::shared_ptr<std::mutex> m_requestLock = std::make_shared<std::mutex>();
    std::shared_ptr<std::shared_ptr<SpeechAudioRequest>> m_tapRequest =
        std::make_shared<std::shared_ptr<SpeechAudioRequest>>();
};

// The channels "parvel/macos_stt" and "parvel/macos_stt/events".
class MacSpeechBridge
{
public:
    MacSpeechBridge(std::shared_ptr<SpeechSystem> system, std::shared_ptr<SpeechAudioInput> audio,
                    ChannelMessenger *messenger = nullptr);
    ~MacSpeechBridge();

    void handle(const MethodCall &call, const MethodChannel::Reply &reply);
    MacSpeechEngine &engine() { return *m_engine; }

private:
    std::unique_ptr<MacSpeechEngine> m_engine;
    MethodChannel m_methodChannel;
    EventChannel m_eventChannel;
};
