#pragma once

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "models/FileAttachment.h"
#include "services/chat/ReplyRequest.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ModelLoadPresenter;
class ReplyPipelineOwner;
class ReplySession;
struct ResendPlan;
class SettingsProvider;

// One reply from a typed (or replayed) user turn to its stored row. It owns the
// reply's session and request and everything else of this one turn, so several
// pipelines can be held at once (one per conversation that is answered); the
// owner keeps only what replies share. The steps run in this order:
// the turn's settings and text, the user row, the context, the back-end's
// readiness, the route with its tool loop and stream (partial saves and the
// final row included), and the end of the reply whatever happened before.
class ReplyPipeline : public std::enable_shared_from_this<ReplyPipeline>
{
public:
    // What the send was asked for.
    struct Turn {
        QString text;         // as typed, without the attachments' text
        AppSettings settings; // the global settings the send started with
        std::optional<QList<FileAttachment>> fileAttachments;
        std::optional<QStringList> imageUrls;
        // With replay the stored user message is sent again in place of a new one.
        std::optional<ChatMessage> replay;
        // Regeneration and edit-with-resend: applied once the send goes ahead.
        std::shared_ptr<ResendPlan> resend;
        // The settings holder and the dialog context of this send (either may
        // be missing); another reply's send never replaces them.
        QPointer<SettingsProvider> settingsHolder;
        QPointer<ModelLoadPresenter> context;
    };

    ReplyPipeline(ReplyPipelineOwner &owner, std::shared_ptr<ReplySession> session, Turn turn = {});
    // With an owner of its own, answering for this one reply.
    ReplyPipeline(std::unique_ptr<ReplyPipelineOwner> owner, std::shared_ptr<ReplySession> session, Turn turn = {});
    ~ReplyPipeline();
    ReplyPipeline(const ReplyPipeline &) = delete;
    ReplyPipeline &operator=(const ReplyPipeline &) = delete;

    // Runs the reply to its end; the pipeline stays alive while it runs.
    QCoro::Task<> run();

    const QString &conversationId() const;
    const std::shared_ptr<ReplySession> &session() const { return m_session; }
    const Turn &turn() const { return m_turn; }
    ReplyPipelineOwner &owner() const { return m_owner; }

    // ---- What the steps work out, in the order they do ----
    // The effective settings of the turn; a readiness check may replace them.
    AppSettings effective;
    // The text sent to the model: the typed text with the attachments' text.
    QString content;
    // The images as the server's batch takes them.
    std::optional<QStringList> images;
    // The stored user row the reply answers (none once withdrawn).
    std::optional<QString> turnId;
    // Long-term memory that goes with the turn (none when nothing applies).
    std::optional<QString> memoryContext;
    bool groupChat = false;

    // The request every call of this reply carries, built once the back-end is
    // known to be ready (from the settings it answered with).
    const ReplyRequest &request() const { return m_request; }
    void settle(AppSettings ready);
    // On-device models need no server: no preflight or readiness runs.
    bool isOnDevice() const;

private:
    QCoro::Task<> produceReply();

    std::unique_ptr<ReplyPipelineOwner> m_ownOwner;
    ReplyPipelineOwner &m_owner;
    std::shared_ptr<ReplySession> m_session;
    Turn m_turn;
    ReplyRequest m_request;
};
