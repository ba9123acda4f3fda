#pragma once

#include "models/AppSettings.h"
#include "models/ChatStreamChunk.h"
#include "models/CloudApiProvider.h"
#include "models/MemoryScope.h"
#include "providers/chat/reply/ReplyPipelineOwner.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class OllamaService;
class ReplySession;
struct FinishedReply;
struct MemoryEvent;

// What the routes of a server reply and its tool loop ask of their owner
// beyond what every reply does: the provider record a chat is routed to, the
// open chat's server-side session, the retries the server's refusals call for,
// the chat's error line, the tool records, and the finished reply stored with
// its statistics.
class ServerRouteOwner : public ReplyPipelineOwner
{
public:
    // The cloud or local OpenAI-style provider record the settings route to.
    virtual std::optional<CloudApiProvider> routedCloudProvider(const AppSettings &settings) const = 0;
    // Whether the chat shows the model's reasoning with these settings.
    virtual bool showsReasoning(const AppSettings &settings) const = 0;
    // The turn's images resized where the server's batch needs it.
    virtual QCoro::Task<std::optional<QStringList>> fitImagesToBatch(AppSettings settings,
                                                                     std::optional<QStringList> images) = 0;
    // The server loads the model with its own parameters (none sent with the chat).
    virtual bool omitsLoadParams(const AppSettings &settings) const = 0;
    // The home host's load hint, or LM Studio's model-loading banner.
    virtual void beginModelLoadNotice(const AppSettings &settings, bool omitLoadParams) = 0;
    // The status line shown now, if any.
    virtual std::optional<QString> replyStatus() const = 0;
    virtual OllamaService &ollamaClient() = 0;
    // The server-side session of the reply's chat (open or not): the response
    // it continues from, and whether the server still holds the chat's context.
    struct ServerSession {
        std::optional<QString> previousResponseId;
        bool warm = false;
    };
    virtual ServerSession turnServerSession() const = 0;
    // Forgets a session the server no longer knows; the history then goes inline.
    virtual QCoro::Task<> dropServerSession() = 0;
    // The reply's chat holds nothing before the new turn and has no summary.
    virtual bool turnChatIsFresh() const = 0;
    // The new text with the reply's chat's history written into it.
    virtual QString historyInput(const QString &content, const AppSettings &settings) const = 0;
    // Settings with a reasoning value the server accepts, after it refused one.
    virtual QCoro::Task<AppSettings> reasoningConfigRetry(AppSettings settings, nlohmann::ordered_json error) = 0;
    // Settings with less thinking when thinking used up the output limit; none when no retry applies.
    virtual std::optional<AppSettings> lowThinkingRetry(bool alreadyRetried, bool replyIsEmpty, bool hasReasoningText,
                                                        const AppSettings &settings,
                                                        const nlohmann::ordered_json &usage) = 0;
    // The chat's error line and its detail.
    virtual const std::optional<QString> &replyError() const = 0;
    virtual void setReplyError(std::optional<QString> error) = 0;
    virtual void setReplyErrorDetail(std::optional<QString> detail) = 0;
    virtual void clearThinkingBudgetNotice() = 0;
    // What the error texts name: the loaded context and the newest large images.
    virtual qint64 loadedContextTokens(const AppSettings &settings) const = 0;
    virtual std::optional<qint64> largeUserImageBytes() const = 0;
    // The finished reply stored with its statistics in its chat, and the chat updated.
    virtual QCoro::Task<> storeFinishedReply(std::shared_ptr<ReplySession> reply, FinishedReply finished,
                                             AppSettings settings) = 0;

    // ---- What the tool loop uses as well ----
    // The model is known to call tools with these settings.
    virtual bool modelSupportsTools(const AppSettings &settings) const = 0;
    // The hosted search and code sandbox as LM Studio integrations; null when none applies.
    virtual QCoro::Task<nlohmann::ordered_json> hostedToolIntegrations(bool localToolPath, bool searchActive,
                                                                       std::function<void(QString)> onStatus,
                                                                       AppSettings settings) = 0;
    // A tool call, its result or a trace stored in the reply's chat (above the
    // live row); the stored row's id.
    virtual QCoro::Task<QString> storeToolRecord(std::shared_ptr<ReplySession> reply, QString role,
                                                 QString content) = 0;
    virtual bool modelLoadNoticeShown() const = 0;
    virtual void endModelLoadNotice() = 0;
    // Shows what the live row holds now, without waiting for the next frame.
    virtual void refreshLiveRow(ReplySession &reply, bool showReasoning) = 0;
    // The error texts of an error chunk no retry applies to (an error already set stays).
    virtual QCoro::Task<> reportStreamFailure(std::shared_ptr<ReplySession> reply, ChatStreamChunk chunk,
                                              AppSettings settings) = 0;
    // Where the memory tools write, and the recorder of their changes for undo.
    virtual std::optional<QString> toolMemoryPersonaId(const AppSettings &settings) const = 0;
    virtual MemoryScope toolMemoryScope(const AppSettings &settings) const = 0;
    virtual std::function<void(const MemoryEvent &)> toolMemoryRecorder() = 0;
};
