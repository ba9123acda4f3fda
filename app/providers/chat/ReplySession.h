#pragma once

#include "models/ChatMessage.h"
#include "utils/StreamRepetitionGuard.h"
#include "utils/Timestamp.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

class LMStudioService;
class PendingOperation;
struct ReplyRequest;

// A reply's chat while another one is open: its messages as they were when the
// user left it (with the rows the turn stored since), and whether its server
// session was warm. The turn reads its history from these while it runs
// unseen, never from the chat that is open now.
struct ReplyAwayChat {
    QList<ChatMessage> messages;
    bool sessionWarm = false;
};

// What belongs to one reply while it is produced: the conversation it goes to,
// its cancel flag, status line and phase log, progress, reasoning and thinking
// times, the text streamed so far with its repetition guard, and the state of
// its partial saves. The chat engine makes one per send, so a reply that keeps
// running in the background never shares any of this with the next send.
//
// A foreground reply is the one the open chat shows; the engine reads its
// status and reasoning for the screen. A reply moved to the background goes on
// storing into its own conversation, unseen.
class ReplySession : public QObject
{
    Q_OBJECT
public:
    ReplySession(QString conversationId, QString tempMessageId, QObject *parent = nullptr);
    ~ReplySession() override;

    const QString &conversationId() const { return m_conversationId; }
    // The id of the live temporary assistant message ("temp_" + milliseconds).
    const QString &tempMessageId() const { return m_tempMessageId; }
    void setTempMessageId(QString id) { m_tempMessageId = std::move(id); }

    bool isForeground() const { return m_foreground; }
    void setForeground(bool foreground) { m_foreground = foreground; }

    // The reply's chat while another one is open (see ReplyAwayChat).
    using AwayChat = ReplyAwayChat;
    std::optional<AwayChat> away;

    bool cancelRequested() const { return m_cancelRequested; }
    void requestCancel() { m_cancelRequested = true; }

    // ---- the reply's own error line ----
    // Shown while the reply's chat is open; kept by that chat when it ends there.
    // A reply in another chat never writes the open chat's error.
    std::optional<QString> error;
    std::optional<QString> errorDetail;

    // The server on the local network this reply streams from, set by the
    // preflight when that server answered: a confirmed loss of the network
    // stops this reply, which then ends with the loss as its error.
    struct LanTarget {
        QString providerName;
        QString host;
        QString uri;
        quint64 serial = 0; // tells a later target for the same server apart
    };
    std::optional<LanTarget> lanTarget;
    std::optional<std::pair<QString, QString>> networkLossError;

    // The home host's hint a few seconds into the request, while the status
    // still says the request was sent (a slow first answer is a model loading).
    QTimer &loadHintTimer() { return m_loadHintTimer; }

    // ---- status line, phase log and progress ----
    const std::optional<QString> &status() const { return m_status; }
    const QStringList &phaseLog() const { return m_phaseLog; }
    // None clears the status and the phase log; a status records its canonical phase.
    void setStatus(const std::optional<QString> &status);
    void clearPhaseLog() { m_phaseLog.clear(); }
    std::optional<double> progress;
    bool isModelLoading = false;
    std::optional<double> modelLoadingProgress;

    // ---- reasoning ----
    const std::optional<QString> &reasoning() const { return m_reasoning; }
    bool inReasoningMode = false;
    void setReasoning(std::optional<QString> reasoning) { m_reasoning = std::move(reasoning); }
    void appendReasoning(const QString &piece);
    std::optional<Timestamp> streamStartAt;
    std::optional<Timestamp> thinkingEndAt;

    // ---- the reply text streamed so far ----
    const QString &replyText() const { return m_replyText; }
    void appendReply(const QString &piece) { m_replyText += piece; }
    void setReplyText(QString text) { m_replyText = std::move(text); }
    // Whether the text now ends in a repetition loop (looks only at the new end).
    bool endsInRepetitionLoop() { return m_guard.update(m_replyText); }
    void resetRepetitionGuard() { m_guard.reset(); }
    // Set when the repetition guard ended this reply; the stored reply says so.
    bool stoppedByRepetition = false;
    // The stop reason a reply that was stopped (by the user, or a lost
    // network) is stored with, so its bubble can say it ends short.
    static QString stoppedReason() { return QStringLiteral("stopped"); }

    // A stream hands over chunks it already holds without unwinding the stack
    // between them; the reader lets the event loop run every few chunks, which
    // bounds that depth on a long burst and keeps the screen painting.
    static constexpr int kChunksPerEventLoopTurn = 32;
    bool takeEventLoopTurn() { return ++m_chunksSinceTurn % kChunksPerEventLoopTurn == 0; }

    // ---- live display: the temporary message is refreshed once per frame ----
    static constexpr int kDisplayFrameMs = 33;
    static constexpr int kLoadHintMs = 4000;
    // Asks for one display refresh within the frame.
    void markDisplayDirty();
    void cancelDisplayRefresh() { m_displayTimer.stop(); }

    // ---- partial saves ----
    QTimer &partialSaveTimer() { return m_partialSaveTimer; }
    std::optional<QString> partialMessageId;
    bool partialSaveRunning = false;
    bool partialSaveAgain = false;
    std::shared_ptr<PendingOperation> partialSaveDone;

    // The server client of this reply's requests, pointed at the request's
    // target. It lives as long as the reply, so a stream never outlives it and
    // no other reply (or the engine going away) changes it under a request.
    LMStudioService &client(const ReplyRequest &request);

    // Whether the reply shows a live row now (between the engine adding its
    // temporary message and taking it away), also while its chat is not open:
    // reopening the chat shows the row again.
    bool liveRowWanted = false;

    // Whether the live message shows the reasoning in think tags.
    bool showReasoning = false;

    // ---- versions of a regenerated reply ----
    // The earlier versions this reply joins (it takes the next slot); they
    // belong to this reply alone, so no other chat's reply can take them.
    std::optional<QList<ChatMessage>> pendingAlternatives;
    // The stored reply this one replaces. It stays stored (hidden from the
    // list) until this reply is stored, so a crash in between loses nothing.
    std::optional<QString> replacedMessageId;
    // Set once the reply was stored with those versions.
    bool alternativesStored = false;
    // Set once a reply was stored.
    bool replyStored = false;

Q_SIGNALS:
    void displayRefreshDue();
    // The send that owned this reply has finished.
    void ended();
    void partialSaveDue();
    void loadHintDue();

private:
    QString m_conversationId;
    QString m_tempMessageId;
    bool m_foreground = true;
    bool m_cancelRequested = false;
    int m_chunksSinceTurn = 0;
    std::optional<QString> m_status;
    QStringList m_phaseLog;
    std::optional<QString> m_reasoning;
    QString m_replyText;
    StreamRepetitionGuard m_guard;
    QTimer m_displayTimer;
    QTimer m_partialSaveTimer;
    QTimer m_loadHintTimer;
    std::unique_ptr<LMStudioService> m_client;
};
