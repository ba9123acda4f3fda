#pragma once

#include "services/speech/TtsEngine.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class ChatProvider;
class SpeechEngines;
struct AppSettings;

// The chat screen's automatic read-aloud, one step of its post-frame pass.
// Sentence engines are fed the reply while it streams; the others speak the
// finished reply. Only replies of a send that just ended are read: opening a
// chat, or switching to another, reads nothing.
class AutoReadAloud : public QObject
{
    Q_OBJECT
public:
    explicit AutoReadAloud(QObject *parent = nullptr);
    AutoReadAloud(SpeechEngines &engines, QObject *parent = nullptr);

    // busy: the chat engine loads or sends now; wasBusy: it did at the previous pass.
    void step(ChatProvider &chat, const AppSettings &settings, bool busy, bool wasBusy, bool voiceMode);

    bool isStreaming() const { return m_active; }

private:
    void feedStreamingEngine(ChatProvider &chat, const AppSettings &settings, const QString &engineId);
    void speakFinishedReply(ChatProvider &chat, const AppSettings &settings);
    QCoro::Task<void> initializeEngine(QPointer<SpeechEngine> engine, SpeechEngineSetup setup);
    QCoro::Task<void> speakWithEngine(QPointer<SpeechEngine> engine, SpeechEngineSetup setup, SpeechVoiceSetup voice,
                                      QString text, SpeechVoiceSetup systemVoice);
    void speakWithSystemVoice(const QString &text, const SpeechVoiceSetup &voice);
    int replyIndex(const ChatProvider &chat) const;

    SpeechEngines &m_engines;
    int m_startIndex = 0;
    int m_idleCount = 0;
    QString m_idleLastReply;
    bool m_sawSending = false;
    QString m_conversationId;
    bool m_active = false;
    int m_fedLength = 0;
    bool m_initializing = false;
    QPointer<SpeechEngine> m_engine;
    UtteranceToken m_token = 0;
};
