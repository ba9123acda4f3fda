#pragma once

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "providers/chat/group/GroupChatTurns.h"
#include "providers/chat/group/GroupEvent.h"
#include "providers/chat/reply/ReplyPipelineOwner.h"
#include "utils/Timestamp.h"

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

class ReplySession;

// One participant's reply in a group chat, run as a reply pipeline of its
// own: the turn's settings, prompt and memory, the back-end's readiness, a
// live row found by id and refreshed once per frame, the participant's event
// stream, and the stored reply. Everything of the turn lives here; the engine
// keeps only what turns share.
class GroupTurn : public ReplyPipelineOwner, public std::enable_shared_from_this<GroupTurn>
{
public:
    GroupTurn(GroupChatEngine &engine, GroupChatEngine::TurnArgs args);
    ~GroupTurn() override;

    // Runs the turn to its end. Failures once the stream began are reported in
    // the chat's error line; earlier ones are passed on.
    QCoro::Task<> run();
    void requestCancel();
    bool cancelled() const;
    const GroupChatParticipant &participant() const { return m_participant; }
    const QString &providerKind() const { return m_kind; }
    const std::shared_ptr<ReplySession> &session() const { return m_session; }

    // ---- the reply pipeline's steps ----
    std::weak_ptr<int> pipelineLifeToken() const override;
    QCoro::Task<> prepareTurn(ReplyPipeline &pipeline) override;
    QCoro::Task<> storeUserTurn(ReplyPipeline &pipeline) override;
    QCoro::Task<> prepareContext(ReplyPipeline &pipeline) override;
    QCoro::Task<bool> makeBackendReady(ReplyPipeline &pipeline) override;
    QCoro::Task<> applyResend(ReplyPipeline &pipeline) override;
    QCoro::Task<> runRoute(ReplyPipeline &pipeline) override;
    QCoro::Task<> finishReply(ReplyPipeline &pipeline, std::exception_ptr failure) override;

    // ---- what a route uses while the reply streams ----
    void appendLiveRow(ReplySession &reply) override;
    void removeLiveRow(ReplySession &reply) override;
    bool isReplyOpen(const ReplySession &reply) const override;
    void setReplyStatus(std::optional<QString> status) override;
    void notifyAll() override;
    void notifyStreaming() override;
    void startPartialSaves(ReplySession &) override {}
    QCoro::Task<> stopPartialSaves(std::shared_ptr<ReplySession>) override;
    bool stopIfRepetitionLoop(ReplySession &reply) override;
    void forgetLanStreamTarget() override {}
    QList<ChatMessage> priorMessagesForPacking() const override;
    QList<ChatMessage> packedHistory(const QList<ChatMessage> &history, const AppSettings &settings,
                                     int newTextTokens) const override;
    QString newRowId() const override;
    Timestamp pipelineNow() const override;
    QCoro::Task<ChatMessage> storeReplyRow(ChatMessage message, QString conversationId) override;
    void showStoredRow(const ChatMessage &message) override;

    // The turn's settings over the chat's: exposed for tests of the composition.
    AppSettings turnSettings(const AppSettings &raw, const QString &kind, const QString &systemPrompt) const;
    QString groupSystemPrompt(const AppSettings &raw) const;

private:
    QCoro::Task<> consumeStream(ReplyPipeline &pipeline);
    // Returns true when the stream must be opened again (stale session).
    QCoro::Task<bool> handleError(const GroupEvent &event, const AppSettings &settings);
    QCoro::Task<> storeReply(ReplyPipeline &pipeline, bool keepPartialAfterFailure);
    qsizetype tempIndex() const;
    // The stored reply in the chat's list, continuing the live row when it is there.
    void replaceLiveRow(ReplySession &reply, const ChatMessage &message);
    void showInTemp();
    QString displayText() const;
    // The participant's reply without its "[Name]:" label.
    QString withoutOwnName(const QString &text) const;
    QString userName() const;
    bool sequential() const { return !m_args.parallel; }
    void setStatus(const std::optional<QString> &status);
    QString modelTail() const;
    // LM Studio's model as an ordinary chat prepares it; false ends the turn quietly.
    QCoro::Task<bool> prepareLmStudioModel();
    QCoro::Task<> loadOrUnloadModel(AppSettings settings, bool load);

    GroupChatEngine &m_engine;
    const GroupChatHost &m_host;
    GroupChatEngine::TurnArgs m_args;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    std::shared_ptr<ReplySession> m_session;
    GroupChatParticipant m_participant;
    QString m_kind;
    QString m_input;
    bool m_skip = false;
    bool m_streamStarted = false;
    bool m_staleUsed = false;
    bool m_showReasoning = false;
    bool m_cancelled = false;
    bool m_failedMidStream = false;
    std::exception_ptr m_earlyFailure;
    std::optional<QString> m_reasoning;
    std::optional<QString> m_responseId;
    std::optional<QString> m_modelInstanceId;
    std::optional<nlohmann::ordered_json> m_stats;
    Timestamp m_requestStart;
    std::optional<Timestamp> m_firstContent;
    int m_tokens = 0;
    std::optional<QList<ChatMessage>> m_alternatives;
    AppSettings m_turnSettings;
    // The label rule of the participant's name, made once per name.
    mutable std::optional<GroupChatTurns::OwnNamePrefix> m_ownName;
};
