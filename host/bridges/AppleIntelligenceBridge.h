#pragma once

#include "services/channels/EventChannel.h"
#include "services/channels/MethodChannel.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// A generation error of the system model, by kind.
class AppleGenerationError : public std::runtime_error
{
public:
    enum class Kind {
        exceededContextWindowSize,
        assetsUnavailable,
        guardrailViolation,
        unsupportedLanguageOrLocale,
        rateLimited,
        other
    };
    AppleGenerationError(Kind kind, const QString &description)
        : std::runtime_error(description.toStdString()), m_kind(kind), m_description(description)
    {
    }
    Kind kind() const { return m_kind; }
    const QString &description() const { return m_description; }

private:
    Kind m_kind;
    QString m_description;
};

// The answer task noticed its cancellation inside the model's stream.
class AppleGenerationCancelled : public std::runtime_error
{
public:
    AppleGenerationCancelled() : std::runtime_error("cancelled") {}
};

// One conversation with the system model; it keeps its history between answers.
class AppleModelSession
{
public:
    virtual ~AppleModelSession() = default;
    virtual void prewarm() = 0;
    // Streams one answer on the calling (worker) thread: `onSnapshot` gets
    // the whole text so far each time. Throws AppleGenerationError,
    // AppleGenerationCancelled or any other error.
    virtual void streamResponse(const QString &prompt, double temperature, int maxTokens,
                                const std::function<void(const QString &snapshot)> &onSnapshot,
                                const std::atomic<bool> &cancelled) = 0;
};

// The operating system's language model.
class AppleSystemModel
{
public:
    enum class Availability { available, deviceNotEligible, appleIntelligenceNotEnabled, modelNotReady, other };
    virtual ~AppleSystemModel() = default;
    // Version 26 or later: only then is the model reached at all.
    virtual bool isSupportedSystem() const = 0;
    virtual Availability availability() = 0;
    // A new session with no tools and the instructions, if any.
    virtual std::shared_ptr<AppleModelSession> makeSession(const std::optional<QString> &instructions) = 0;
};

// A system older than 26 (every Linux machine).
class UnsupportedAppleSystemModel : public AppleSystemModel
{
public:
    bool isSupportedSystem() const override { return false; }
    Availability availability() override { return Availability::other; }
    std::shared_ptr<AppleModelSession> makeSession(const std::optional<QString> &) override { return nullptr; }
};

// The stream handler of "parvel/apple_ai/stream" and the state it shares
// with the method channel: the kept conversation session with its key, and
// the warm session waiting for the next fresh request. All on the main thread.
class AppleIntelligenceStreamHandler
{
public:
    explicit AppleIntelligenceStreamHandler(std::shared_ptr<AppleSystemModel> model);
    ~AppleIntelligenceStreamHandler();

    void onListen(const QVariant &arguments, const std::shared_ptr<EventSink> &sink);
    void onCancel();
    void cancel();
    void prewarm(const std::optional<QString> &sessionKey);
    void resetSession();

    static QString message(const AppleGenerationError &error);

    bool hasKeptSession() const { return m_chatSession != nullptr; }
    std::optional<QString> keptSessionKey() const { return m_chatSessionKey; }
    const std::shared_ptr<AppleModelSession> &keptSession() const { return m_chatSession; }
    const std::shared_ptr<AppleModelSession> &warmSession() const { return m_warmSession; }
    // Waits for the answer tasks (tests, shutdown).
    void waitForTasks();

private:
    struct Listen;
    std::shared_ptr<AppleSystemModel> m_model;
    std::shared_ptr<std::atomic<bool>> m_task; // the running task's cancellation flag
    std::shared_ptr<AppleModelSession> m_chatSession;
    std::optional<QString> m_chatSessionKey;
    std::shared_ptr<AppleModelSession> m_warmSession;
    std::shared_ptr<Listen> m_listen;
};

// The channels "parvel/apple_ai" and "parvel/apple_ai/stream".
class AppleIntelligenceBridge
{
public:
    explicit AppleIntelligenceBridge(std::shared_ptr<AppleSystemModel> model, ChannelMessenger *messenger = nullptr);
    ~AppleIntelligenceBridge();

    QVariantMap availability() const;
    void handle(const MethodCall &call, const MethodChannel::Reply &reply);
    AppleIntelligenceStreamHandler &streamHandler() { return *m_streamHandler; }

private:
    std::shared_ptr<AppleSystemModel> m_model;
    MethodChannel m_methodChannel;
    EventChannel m_eventChannel;
    std::unique_ptr<AppleIntelligenceStreamHandler> m_streamHandler;
};
