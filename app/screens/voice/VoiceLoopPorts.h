#pragma once

#include "services/speech/SttRecognitionResult.h"
#include "services/speech/VoiceCapturePermissions.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <coroutine>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class ChatProvider;
class ModelLoadPresenter;
class SettingsProvider;
class SttService;
class QTimer;
struct ChatConversation;
struct ChatMessage;

// One-shot timers of the voice loop. The app runs them on Qt timers; tests
// move a manual clock by hand, so the loop's delays are checked exactly.
class VoiceLoopScheduler
{
public:
    using Id = quint64;
    virtual ~VoiceLoopScheduler() = default;
    // Runs fn once after ms; the id cancels it.
    virtual Id after(int ms, std::function<void()> fn) = 0;
    virtual void cancel(Id id) = 0;
    // Runs every pending delay of a waiting task now (its owner is going away;
    // the task sees that and ends).
    virtual void releaseDelays() = 0;

    // co_await scheduler.delay(ms) inside a task.
    struct Delay {
        VoiceLoopScheduler *scheduler;
        int ms;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { scheduler->addDelay(ms, handle); }
        void await_resume() const noexcept {}
    };
    Delay delay(int ms) { return Delay{this, ms}; }

protected:
    virtual void addDelay(int ms, std::coroutine_handle<> handle) = 0;
};

// The scheduler on Qt timers.
class QtVoiceLoopScheduler : public QObject, public VoiceLoopScheduler
{
public:
    explicit QtVoiceLoopScheduler(QObject *parent = nullptr) : QObject(parent) {}
    ~QtVoiceLoopScheduler() override;
    Id after(int ms, std::function<void()> fn) override;
    void cancel(Id id) override;
    void releaseDelays() override;

protected:
    void addDelay(int ms, std::coroutine_handle<> handle) override;

private:
    QHash<Id, QTimer *> m_timers;
    QHash<Id, std::coroutine_handle<>> m_delays;
    Id m_next = 0;
};

// What the loop uses of speech recognition: the recognition front with the
// checks that come before listening (microphone, system recogniser, Whisper
// models). Tests put a scripted one in its place.
class VoiceRecognizer : public QObject
{
    Q_OBJECT
public:
    using ResultCallback = std::function<void(const SttRecognitionResult &)>;
    using QObject::QObject;

    virtual QCoro::Task<VoiceCapturePermissionResult> microphoneAccess() = 0;
    virtual QCoro::Task<bool> systemRecognizerAvailable() = 0;
    virtual bool sandboxed() const = 0;
    // A ready Whisper model: the preferred one, else the first ready one.
    virtual std::optional<QString> usableWhisperModel(const QString &preferred) = 0;
    virtual bool isInitialized() const = 0;
    virtual bool engineAvailable() const = 0;
    virtual QString activeEngine() const = 0;
    virtual QCoro::Task<bool> initialize(QString locale, QString engine) = 0;
    virtual QCoro::Task<bool> startListening(QString locale, ResultCallback onResult, int listenSeconds,
                                             QString engine) = 0;
    virtual QCoro::Task<void> stopListening() = 0;
    virtual QCoro::Task<void> cancelListening() = 0;

Q_SIGNALS:
    void soundLevel(double level);
    void status(const QString &status);
    void error(const QString &message);
};

// The recognition front of the app (SttService) as the loop's recogniser.
class SttVoiceRecognizer : public VoiceRecognizer
{
    Q_OBJECT
public:
    explicit SttVoiceRecognizer(SttService &stt, QObject *parent = nullptr);

    QCoro::Task<VoiceCapturePermissionResult> microphoneAccess() override;
    QCoro::Task<bool> systemRecognizerAvailable() override;
    bool sandboxed() const override;
    std::optional<QString> usableWhisperModel(const QString &preferred) override;
    bool isInitialized() const override;
    bool engineAvailable() const override;
    QString activeEngine() const override;
    QCoro::Task<bool> initialize(QString locale, QString engine) override;
    QCoro::Task<bool> startListening(QString locale, ResultCallback onResult, int listenSeconds,
                                     QString engine) override;
    QCoro::Task<void> stopListening() override;
    QCoro::Task<void> cancelListening() override;

private:
    SttService &m_stt;
};

// What the loop uses of the open chat: its messages, whether a reply runs,
// sending a turn through the chat's own send path, and stopping the reply.
class VoiceLoopChat : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual const QList<ChatMessage> &messages() const = 0;
    virtual const ChatConversation *conversation() const = 0;
    virtual bool isGroupChat() const = 0;
    virtual bool isLoading() const = 0;
    virtual bool isSending() const = 0;
    virtual void send(const QString &text) = 0;
    virtual void stopGeneration() = 0;
    virtual void setVoiceConversationActive(bool active) = 0;

Q_SIGNALS:
    void changed();
};

// The chat engine as the loop's chat: a turn is sent as a typed message is,
// with the settings of the settings owner.
class ChatProviderVoiceChat : public VoiceLoopChat
{
    Q_OBJECT
public:
    ChatProviderVoiceChat(ChatProvider &chat, SettingsProvider *settings, ModelLoadPresenter *sendContext,
                          QObject *parent = nullptr);

    const QList<ChatMessage> &messages() const override;
    const ChatConversation *conversation() const override;
    bool isGroupChat() const override;
    bool isLoading() const override;
    bool isSending() const override;
    void send(const QString &text) override;
    void stopGeneration() override;
    void setVoiceConversationActive(bool active) override;

private:
    QPointer<ChatProvider> m_chat;
    QPointer<SettingsProvider> m_settings;
    QPointer<ModelLoadPresenter> m_sendContext;
    QList<ChatMessage> m_none;
};
