#pragma once

#include "services/speech/TtsEngine.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class ChatProvider;
class SettingsProvider;
class SpeechEngines;
struct AppSettings;
struct ChatMessage;
Q_MOC_INCLUDE("providers/chat/ChatProvider.h")
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The read-aloud control of one reply: a tap speaks the reply with the engine
// chosen in the settings and the voice of its persona or group participant; a
// tap while preparing or speaking stops all speech. It follows only the speech
// it started (its utterance token), so another button or the auto read-aloud
// taking over an engine ends this one's speaking state without touching theirs.
class ReadAloudButtonModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(ChatProvider *chatProvider READ chatProvider WRITE setChatProvider NOTIFY inputsChanged)
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY inputsChanged)
    Q_PROPERTY(QString messageId MEMBER m_messageId NOTIFY inputsChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)

public:
    enum class State { Idle, Preparing, Speaking };
    Q_ENUM(State)

    explicit ReadAloudButtonModel(QObject *parent = nullptr);
    // Tests pass their own engines.
    ReadAloudButtonModel(SpeechEngines &engines, QObject *parent = nullptr);

    ChatProvider *chatProvider() const;
    void setChatProvider(ChatProvider *provider);
    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    State state() const { return m_state; }

    Q_INVOKABLE void toggle();
    // The toggle as a task, for tests that wait for the engine's preparation.
    QCoro::Task<void> toggleAsync();

    // The text a reply is spoken as: its answer without reasoning, cleaned for speech.
    static QString spokenText(const QString &content);

Q_SIGNALS:
    void inputsChanged();
    void stateChanged();
    // The speech this button started could not be heard (no sound device, a
    // voice that failed): the engine's sentence, for the user to read.
    void speechFailed(const QString &message);

private:
    QCoro::Task<void> startSpeaking();
    QCoro::Task<bool> startStreamingEngine(QString engineId, QString text, const ChatMessage *message,
                                           const AppSettings &settings, int speakerId, double speed);
    void speakWithSystemVoice(const QString &text, const AppSettings &settings);
    void follow(SpeechEngine *engine, UtteranceToken token);
    void onEngineStarted(UtteranceToken token);
    void onEngineEnded(UtteranceToken token);
    void onEngineFailed(UtteranceToken token, const QString &message);
    void setState(State state);

    SpeechEngines &m_engines;
    QPointer<ChatProvider> m_chat;
    QPointer<SettingsProvider> m_settings;
    QString m_messageId;
    State m_state = State::Idle;
    QPointer<SpeechEngine> m_engine;
    UtteranceToken m_token = 0;
    // Bumps on every tap, so a preparation that a later tap overtook gives up.
    quint64 m_generation = 0;
};
