#pragma once

#include "screens/voice/VoiceLoopPorts.h"
#include "services/speech/TtsEngine.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class ChatProvider;
class ModelLoadPresenter;
class SettingsProvider;
class SpeechEngine;
class SpeechEngines;
class VoiceSttSendLogic;
struct AppSettings;
struct ChatMessage;

Q_MOC_INCLUDE("providers/chat/ChatProvider.h")
Q_MOC_INCLUDE("providers/ModelLoadPresenter.h")
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The hands-free voice conversation of the open chat: listens, sends the
// user's words as an ordinary turn when the phrase ends, follows the reply by
// polling the chat's messages every 200 ms from the turn's first index, speaks
// it (streaming voices are fed while it is written), and listens again. In a
// group chat each participant's reply is spoken in turn with its own voice.
// The panel's QML only draws this state and calls its commands.
//
// Speech outcomes come from the engines with the token of the utterance this
// panel started, so a read-aloud button speaking meanwhile never moves the loop.
// Split by concern: VoiceInputPanelModel.cpp (inputs, set-up, listening),
// VoiceInputPanelReply.cpp (review, sending, the reply, taps and lifecycle).
class VoiceInputPanelModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(ChatProvider *chatProvider READ chatProvider WRITE setChatProvider NOTIFY inputsChanged)
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY inputsChanged)
    // Handed to the chat engine with each turn (the screen's model-load questions).
    Q_PROPERTY(ModelLoadPresenter *sendContext MEMBER m_sendContext NOTIFY inputsChanged)

    Q_PROPERTY(State state READ state NOTIFY changed)
    Q_PROPERTY(QString transcript READ transcript NOTIFY changed)
    Q_PROPERTY(QString responseText READ responseText NOTIFY changed)
    Q_PROPERTY(double soundLevel READ soundLevel NOTIFY levelChanged)
    Q_PROPERTY(bool initialized READ initialized NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    // What the drawing derives from the state.
    Q_PROPERTY(bool capturing READ capturing NOTIFY changed)
    Q_PROPERTY(bool starting READ starting NOTIFY changed)
    Q_PROPERTY(bool processing READ processing NOTIFY changed)
    Q_PROPERTY(bool orbBusy READ orbBusy NOTIFY changed)
    // The catalogue key of the hint line, empty for none.
    Q_PROPERTY(QString hintKey READ hintKey NOTIFY changed)
    Q_PROPERTY(Accent accentRole READ accentRole NOTIFY changed)
    // The user's words and the reply as the viewport shows them (empty: none).
    Q_PROPERTY(QString userTextShown READ userTextShown NOTIFY changed)
    Q_PROPERTY(QString replyTextShown READ replyTextShown NOTIFY changed)
    Q_PROPERTY(bool legacyComposer READ legacyComposer NOTIFY changed)

public:
    enum class State { Idle, Listening, Review, Thinking, Responding, Speaking };
    Q_ENUM(State)
    // The theme colour the orb and the frame are drawn in.
    enum class Accent { Primary, PrimaryMuted, Tertiary, Secondary };
    Q_ENUM(Accent)

    static constexpr int kReplyPollMs = 200;
    static constexpr int kListenFailureLimit = 5;
    static constexpr int kResumeAfterSpeechMs = 400;
    static constexpr int kResumeAfterForegroundMs = 600;

    explicit VoiceInputPanelModel(QObject *parent = nullptr);
    ~VoiceInputPanelModel() override;

    ChatProvider *chatProvider() const;
    void setChatProvider(ChatProvider *chat);
    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *settings);

    // Tests put their own collaborators in place before the panel is set up.
    void setChatForTesting(VoiceLoopChat *chat);
    void setRecognizerForTesting(VoiceRecognizer *recognizer);
    void setSchedulerForTesting(VoiceLoopScheduler *scheduler);
    void setSpeechEnginesForTesting(SpeechEngines *engines);

    State state() const { return m_state; }
    QString transcript() const { return m_transcript; }
    QString responseText() const { return m_responseText; }
    double soundLevel() const { return m_soundLevel; }
    bool initialized() const { return m_initialized; }
    QString notice() const { return m_notice.value_or(QString()); }
    bool capturing() const;
    bool starting() const;
    bool processing() const;
    bool orbBusy() const;
    QString hintKey() const;
    Accent accentRole() const;
    QString userTextShown() const;
    QString replyTextShown() const;
    bool legacyComposer() const;
    int listenFailures() const { return m_listenFailures; }
    bool isPolling() const { return m_replyPoll != 0; }
    bool awaitingReply() const { return m_awaitingReply; }
    std::optional<QString> speakingGroupMessageId() const { return m_speakingGroupMessageId; }
    int replyStartIndex() const { return m_replyStartIndex; }

    // Set-up once the chat and the settings are known (the panel calls it
    // itself after its first frame; tests may call it at once).
    Q_INVOKABLE void setUp();

    // ---- Commands of the surface ----
    Q_INVOKABLE void orbTapped();
    Q_INVOKABLE void orbLongPressed();
    // The right-hand button while listening: stop the microphone and review.
    Q_INVOKABLE void pauseForReview();
    // The stop button while a reply is followed or spoken.
    Q_INVOKABLE void stopEverything();
    Q_INVOKABLE void discardReview();
    Q_INVOKABLE void sendReview();
    // The close button: everything stops, then closeRequested.
    Q_INVOKABLE void close();
    // The application came back to the foreground.
    Q_INVOKABLE void applicationResumed();

    // The speech text of a reply: its answer, cleaned for speaking.
    static QString speechTextOf(const QString &content);
    static bool isToolTrace(const QString &content);

Q_SIGNALS:
    void inputsChanged();
    void changed();
    void levelChanged();
    // After each turn has been handed to the chat (the screen scrolls).
    void messageSent();
    // After the close button stopped everything (the screen shows the composer).
    void closeRequested();

private:
    struct ReadinessAnswer {
        std::optional<QString> notice;
        QString engine;
    };

    bool alive() const { return !m_disposed; }
    void queueSetUp();
    void setState(State state);
    void emitChanged() { Q_EMIT changed(); }
    const AppSettings &settings() const;
    VoiceLoopScheduler &scheduler();
    VoiceRecognizer &recognizer();
    SpeechEngines &engines();
    bool chatBusy() const;

    QCoro::Task<void> _initialize();
    void _wireEngine(SpeechEngine *engine);
    QCoro::Task<ReadinessAnswer> _ensureSttReady();
    QCoro::Task<void> _startListening(bool preserveBuffer = false);
    QCoro::Task<void> _safeStartListening();
    void _scheduleListenRestart(int delayMs);
    void _cancelPendingListenRestart();
    void _attachSttStreams();
    void _onLevel(double level);
    void _onStatus(const QString &status);
    void _onError(const QString &error);
    void _handleSttResult(const SttRecognitionResult &result, const QString &engine, double pauseSeconds);
    QCoro::Task<void> _pauseListeningForReview();
    void _discardReview();
    void _sendTranscribedMessage(std::optional<QString> text = std::nullopt);
    void _monitorResponse();
    void _monitorSingleResponse();
    void _singlePollTick();
    void _monitorGroupResponse();
    void _groupPollTick();
    void _cancelReplyPoll();
    void _armReplyPoll(bool group);
    QCoro::Task<void> _readResponse(QString text, std::optional<ChatMessage> message);
    void _speakWithSystemVoice(const QString &text);
    void _onTtsComplete();
    void _onSpeechEvent(SpeechEngine *engine, UtteranceToken token, const QString &kind);
    QList<ChatMessage> _groupAssistantMessages() const;
    std::optional<ChatMessage> _nextStableGroupMessage();
    bool _finishGroupUtteranceAndContinue();
    void _onChatProviderChanged();
    void _onOrbTap();
    void _stopEverything();
    void _stopSpeaking();
    void _endTurnWhileSpeaking();
    void _teardown();
    void _scrollTranscriptToEnd() {}

    // Collaborators
    QPointer<ChatProvider> m_chatProvider;
    QPointer<SettingsProvider> m_settings;
    QPointer<ModelLoadPresenter> m_sendContext;
    VoiceLoopChat *m_chat = nullptr;
    std::unique_ptr<VoiceLoopChat> m_ownChat;
    VoiceRecognizer *m_recognizer = nullptr;
    std::unique_ptr<VoiceRecognizer> m_ownRecognizer;
    VoiceLoopScheduler *m_scheduler = nullptr;
    std::unique_ptr<QtVoiceLoopScheduler> m_ownScheduler;
    SpeechEngines *m_engines = nullptr;
    std::unique_ptr<VoiceSttSendLogic> m_sttSendLogic;
    // Every task checks it after each wait: false once teardown has begun.
    std::shared_ptr<bool> m_aliveToken = std::make_shared<bool>(true);

    // Loop state
    State m_state = State::Idle;
    QString m_transcript;
    QString m_responseText;
    double m_soundLevel = 0;
    bool m_initialized = false;
    std::optional<QString> m_notice;
    QString m_lastRawReply;
    int m_replyStartIndex = 0;
    bool m_isSending = false;
    bool m_awaitingReply = false;
    std::optional<QString> m_speakingGroupMessageId;
    QSet<QString> m_spokenGroupMessageIds;
    VoiceLoopScheduler::Id m_replyPoll = 0;
    VoiceLoopScheduler::Id m_listenRestart = 0;
    VoiceLoopScheduler::Id m_resumeListening = 0;
    bool m_isStartingListening = false;
    int m_listenFailures = 0;
    bool m_recognizerListening = false;
    bool m_sttStreamsAttached = false;
    bool m_disposed = false;
    bool m_setUpDone = false;
    bool m_setUpQueued = false;
    // A turn the user ended while it was spoken: the chat's busy reply is not
    // followed again until the chat is idle.
    bool m_turnDismissed = false;

    // The reply poll's own counters
    bool m_groupPoll = false;
    bool m_streamingStarted = false;
    int m_charsFed = 0;
    QHash<QString, QString> m_groupLastText;
    QHash<QString, int> m_groupStableCount;

    // The utterance this panel is speaking
    QPointer<SpeechEngine> m_speechEngine;
    UtteranceToken m_speechToken = 0;
    // The whole reply handed to a chosen voice, until its audio starts: the
    // system voice speaks it when that voice fails before being heard.
    QString m_speechFallbackText;
    QSet<SpeechEngine *> m_wiredEngines;
    QList<QMetaObject::Connection> m_connections;
};
