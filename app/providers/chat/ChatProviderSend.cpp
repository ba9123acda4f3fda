// The send pipeline: from a typed message to a stored reply, and the route of
// each turn to its reply producer.
#include "providers/chat/ChatProvider.h"
#include "providers/chat/ChatRules.h"
#include "providers/chat/reply/ChatTurn.h"

#include "models/CloudApiType.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/FailedMessages.h"
#include "providers/chat/MessageListModel.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ReplyStreamHelpers.h"
#include "providers/chat/ResendPlan.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "providers/chat/reply/LmStudioStatefulRoute.h"
#include "providers/chat/reply/OnDeviceRoute.h"
#include "providers/chat/reply/ReplyPipeline.h"
#include "providers/chat/reply/ToolLoop.h"
#include "providers/settings/SettingsProvider.h"
#include "services/composer/OnDeviceAttachments.h"
#include "services/display/FramePass.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ollama/OllamaService.h"
#include "services/widgets/WidgetDataService.h"
#include "utils/NetworkPreflightException.h"
#include "utils/NextSignal.h"

#include <QDebug>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

using json = nlohmann::ordered_json;

// The arguments are taken by value because the send runs across suspensions and must not depend on
// objects of the caller. The two raw pointers are only passed along, so they must stay valid until
// the reply has ended.
QCoro::Task<> ChatProvider::sendMessage(QString text, AppSettings settings, SettingsProvider *settingsProvider,
                                        ModelLoadPresenter *context,
                                        std::optional<QList<FileAttachment>> fileAttachments,
                                        std::optional<QStringList> imageUrls)
{
    // Replay and resend are left at their defaults here; that marks the turn as newly typed text
    // rather than a stored message sent again.
    co_await _sendMessageImpl(std::move(text), std::move(settings), std::move(fileAttachments), std::move(imageUrls),
                              settingsProvider, context);
}

// Entry point for plain text and images: takes the settings from the provider held by the open
// chat and sends without a load presenter.
void ChatProvider::sendText(const QString &text, const QStringList &imageUrls)
{
    SettingsProvider *settingsProvider = m_open.sendSettingsProvider();
    const QString trimmed = text.trimmed();
    // Text of spaces alone counts as empty, yet one image is enough to send: "  " with no image
    // stops here, "  " with an image goes out as an empty text.
    if (!settingsProvider || (trimmed.isEmpty() && imageUrls.isEmpty())) return;
    // The returned task is dropped on purpose of the call form: a QCoro task starts at once and
    // runs on detached, so this function returns before the reply is there. An empty image list is
    // passed as nullopt, the same as no images.
    sendMessage(trimmed, settingsProvider->settings(), settingsProvider, nullptr, std::nullopt,
                imageUrls.isEmpty() ? std::nullopt : std::optional<QStringList>(imageUrls));
}

// The pointer is kept without taking ownership, so the service must outlive its use here. After a
// null pointer the next lmStudioService() call builds a service of its own.
void ChatProvider::setLmStudioService(LMStudioService *service)
{
    m_lmStudio = service;
}

LMStudioService &ChatProvider::lmStudioService()
{
    if (!m_lmStudio) {
        // Built at first need only. The unique_ptr owns the service while m_lmStudio points at
        // whichever one is in use, so later calls return the same object.
        m_ownLmStudio = std::make_unique<LMStudioService>();
        m_lmStudio = m_ownLmStudio.get();
    }
    return *m_lmStudio;
}

// Creates a reply with an empty turn and hands out just its session. The pipeline is registered
// with the open chat but not run here.
ChatProvider::ReplyPtr ChatProvider::_beginReply(const QString &conversationId)
{
    return _beginPipeline(conversationId, {})->session();
}

// Builds the session, wires its timed signals to the engine, and registers the pipeline that will
// drive it. Running it is left to the caller.
std::shared_ptr<ReplyPipeline> ChatProvider::_beginPipeline(const QString &conversationId, ReplyPipeline::Turn turn)
{
    // The id is a temporary one made from the engine's clock; stopGeneration() removes messages by
    // that kind of id.
    auto reply = std::make_shared<ReplySession>(conversationId, ChatRules::newTempMessageId(now()));
    // The handlers below are stored in connections of the reply itself. Capturing the shared
    // pointer there would make the reply keep itself alive, so they hold a weak one and lock it
    // for the length of a call.
    const std::weak_ptr<ReplySession> weak = reply;
    connect(reply.get(), &ReplySession::displayRefreshDue, this, [this, weak] {
        const ReplyPtr r = weak.lock();
        if (!r) return;
        m_liveReply.refreshLiveReply(*r, r->showReasoning);
        // The rows follow in the same pass, and the screen's small motion with
        // them: one frame for the refresh, not one for each a few ms apart.
        if (m_messageModel->hasPendingSync()) m_messageModel->sync();
        FramePass::instance().announce();
    });
    connect(reply.get(), &ReplySession::partialSaveDue, this, [this, weak] {
        // A tick never waits for the previous save; the save itself serialises.
        if (const ReplyPtr r = weak.lock()) m_liveReply.savePartialResponse(r);
    });
    connect(reply.get(), &ReplySession::loadHintDue, this, [this, weak] {
        // A late firing is harmless: the hint replaces only the sending status.
        const ReplyPtr r = weak.lock();
        // The status text doubles as the test for whether anything has happened yet: once it has
        // moved on from "Sending request...", the hint is skipped.
        if (!r || r->cancelRequested() || r->status() != QStringLiteral("Sending request...")) return;
        m_open.setReplyStatus(*r, QStringLiteral("Waiting for your computer (it may be loading the model)..."));
        m_open.notifyListeners();
    });
    // The turn takes its own copy of the reply pointer first; the next line moves the pointer
    // away, so these two cannot be swapped.
    auto host = std::make_unique<ChatTurn>(turnHost(), reply);
    auto pipeline = std::make_shared<ReplyPipeline>(std::move(host), std::move(reply), std::move(turn));
    // From here stopGeneration() counts this pipeline among the work it can stop.
    m_open.addPipeline(pipeline);
    return pipeline;
}

// The engine's part of a send: the open chat's sending state is set here, the
// reply itself runs in its own pipeline (the steps below, in the order it
// calls them).
QCoro::Task<> ChatProvider::_sendMessageImpl(QString text, AppSettings settings,
                                             std::optional<QList<FileAttachment>> fileAttachments,
                                             std::optional<QStringList> imageUrls, SettingsProvider *settingsProvider,
                                             ModelLoadPresenter *context, std::optional<ChatMessage> replay,
                                             std::shared_ptr<ResendPlan> resend)
{
    if (!m_open.conversation()) co_return;
    if (!canStartSend()) {
        qInfo().noquote() << QStringLiteral("ChatProvider: Ignoring send — already generating");
        co_return;
    }
    // Copied because another chat may be open by the time the reply ends; the group follow-up
    // below must still name the chat that was sent from.
    const QString conversationId = m_open.conversation()->id;

    // There is no suspension between the canStartSend() check and this line, so no second send can
    // run in between on the event loop.
    m_open.setSendingMessage(true);
    m_open.setReviewEligibleReply(false);
    m_open.setSendingConversationId(conversationId);
    // A failed message sent again shows that it is on its way; a regeneration
    // or an edit sends a message that was delivered, and shows nothing.
    m_open.setReplayMessageId(replay && !resend ? std::optional<QString>(replay->id) : std::nullopt);
    m_open.setError(std::nullopt);
    m_open.setErrorDetail(std::nullopt);
    m_open.setThinkingBudgetNotice(false);
    m_open.resetOwnStatus();
    // The parameters are moved into the turn, so nothing below may read them; the settings are
    // reached through pipeline->turn() instead.
    const std::shared_ptr<ReplyPipeline> pipeline = _beginPipeline(
        conversationId,
        ReplyPipeline::Turn{std::move(text), std::move(settings), std::move(fileAttachments), std::move(imageUrls),
                            std::move(replay), std::move(resend), settingsProvider, context});
    // Must be set before run(), and works from the settings the pipeline now holds.
    pipeline->effective = m_effective.apply(pipeline->turn().settings);
    // One notification after all the state is in place, so listeners don't see a half-prepared
    // send.
    m_open.notifyListeners();
    // The destructor resets m_lifeToken. The provider may be gone when run() returns, so this
    // token is tested before any member is touched; the local shared pointer keeps the pipeline
    // itself alive meanwhile.
    const std::weak_ptr<int> alive = m_lifeToken;
    co_await pipeline->run();
    // An autonomous group chat goes on talking once the user's turn is answered.
    if (!alive.expired() && pipeline->groupChat && m_group)
        m_group->afterSend(conversationId, pipeline->turn().settings, pipeline->session()->cancelRequested());
}

// Bundles what a turn may use of the engine. The Ollama service and the group engine are given as
// functions, so they are looked up when called, and a turn that never asks for group chat doesn't
// create its engine.
ChatTurnHost ChatProvider::turnHost()
{
    return ChatTurnHost{
        .open = m_open,
        .list = m_list,
        .effective = m_effective,
        .liveReply = m_liveReply,
        .history = m_history,
        .images = m_images,
        .readiness = m_readiness,
        .errors = m_errors,
        .memory = m_memory,
        .personas = m_personas,
        .transcriptions = m_transcriptions,
        .failedTurns = m_failedTurns,
        .network = m_network,
        .editing = m_editing,
        .titles = m_titles,
        .clock = engineClock(),
        .resendingImages = m_resendingImages,
        .ollama = [this]() -> OllamaService & { return ollamaService(); },
        .groupChat = [this]() -> GroupChatEngine & { return groupChat(); },
    };
}

// Creates the group engine on first use. Code that only wants to act on an existing one, such as
// stopGeneration(), tests m_group instead of calling this.
GroupChatEngine &ChatProvider::groupChat()
{
    if (m_group) return *m_group;
    GroupChatHost host{
        .open = m_open,
        .list = m_list,
        .effective = m_effective,
        .titles = m_titles,
        .memory = m_memory,
        .history = m_history,
        .network = m_network,
        .readiness = m_readiness,
        .errors = m_errors,
        .images = m_images,
        .liveReply = m_liveReply,
        .clock = engineClock(),
        .ollama = [this]() -> OllamaService & { return ollamaService(); },
        .discardEmptyCurrentConversation = [this] { return discardEmptyCurrentConversationIfNeeded(); },
        .continueRow =
            [this](const QString &liveId, const QString &storedId) {
                if (m_messageModel) m_messageModel->continueRow(liveId, storedId);
            },
    };
    // The provider is the QObject parent and so deletes the engine; m_group needs no delete of its
    // own.
    m_group = new GroupChatEngine(std::move(host), this);
    return *m_group;
}

// Builds the Markdown text that describes the attachments. An empty list still gives the heading
// and the closing rule, so the caller decides whether a block is wanted.
QString ChatRules::attachmentBlock(const QList<FileAttachment> &attachments)
{
    QString block = QStringLiteral("\n\n---\n📎 Attached Files:\n\n");
    for (const FileAttachment &a : attachments) {
        qInfo().noquote() << QStringLiteral("ChatProvider: File \"%1\" - extractedText length: %2")
                                 .arg(a.fileName)
                                 .arg(a.extractedText ? a.extractedText->size() : 0);
        block += QStringLiteral("**File: ") + a.fileName + QStringLiteral("** (") + a.typeDisplayName() +
                 QStringLiteral(", ") + a.fileSizeDisplay() + QStringLiteral(")\n");
        // Missing and empty text are treated alike: the file is still listed by name, type and
        // size, with a note in place of its content.
        if (a.extractedText && !a.extractedText->isEmpty()) {
            block += QStringLiteral("```\n") + *a.extractedText + QStringLiteral("\n```\n");
        } else {
            block += QStringLiteral("(Unable to extract text content)\n");
        }
        block += QLatin1Char('\n');
    }
    block += QStringLiteral("---\n");
    return block;
}

// Decided by the provider kind in the settings alone, with no request to a server.
bool ChatRules::usesLmStudioChatApi(const AppSettings &settings)
{
    return ProviderKinds::usesLmStudioHttp(settings.providerKind());
}

QString ChatRules::formatAssistantWithReasoning(const QString &answer, const std::optional<QString> &reasoning,
                                                bool showReasoning)
{
    return ReplyStreamHelpers::withReasoningTags(answer, reasoning, showReasoning);
}
