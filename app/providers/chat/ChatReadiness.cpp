// Back-end readiness, model sessions, reasoning retries and the routing rules
// of a network turn.
#include "providers/chat/ChatReadiness.h"
#include "models/ProviderKind.h"

#include "l10n/L10nText.h"
#include "providers/chat/ChatEffectiveSettings.h"
#include "providers/chat/ChatRules.h"
#include "providers/chat/ConversationList.h"
#include "providers/chat/OpenChat.h"

#include "providers/ModelLoadPresenter.h"
#include "providers/ProviderModelSetupPrompt.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/FailedMessages.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ThinkingBudget.h"
#include "providers/settings/SettingsProvider.h"
#include "services/composer/ChatImageCompress.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include "services/lmstudio/ToolSupportResolver.h"

#include <QDebug>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using K = ChatSettingsKeys;

namespace
{
// withSessionInstructionsVersion writes this number into a chat's settings and
// invalidateSessionIfInstructionsChanged compares it for equality. Changing it makes a chat
// stamped with another number drop its server session once, at its next check. The log text there
// spells out "v2" by hand.
constexpr int kSessionInstructionsVersion = 2;
}

bool ChatRules::isHomeHost(const AppSettings &settings)
{
    return settings.providerKind() == ProviderKind::parvelDesktop;
}

bool ChatRules::hasUsableModelSelection(const AppSettings &settings)
{
    // On-device kinds keep their choice in selectedLocalModelId and the others in selectedModel,
    // so an id left over in the wrong field does not count as a selection.
    const std::optional<ProviderKind> kind = settings.providerKind();
    if (ProviderKinds::isOnDevice(kind)) {
        return settings.selectedLocalModelId && !settings.selectedLocalModelId->isEmpty();
    }
    if (kind == ProviderKind::appleIntelligence) return true;
    return settings.selectedModel && !settings.selectedModel->isEmpty();
}

ChatEffectiveSettings ChatReadiness::layersFor(const QString &conversationId) const
{
    // The chat is looked up anew at each call, so call this again after a suspension instead of
    // keeping an older result.
    return m_effective.forChat(m_list.known(conversationId));
}

bool ChatReadiness::usesCloudOrLocalOpenAiBackend(const AppSettings &settings,
                                                  const std::optional<QString> &conversationId) const
{
    // The global provider kind settles it when it is a cloud one. Otherwise the chat's own layers
    // may still resolve a cloud provider, so a chat can leave LM Studio while the global kind
    // stays there.
    if (ProviderKinds::isCloudProviderKindName(settings.activeProviderKind)) return true;
    return (conversationId ? layersFor(*conversationId) : m_effective).resolveCloudProvider(settings).has_value();
}

bool ChatReadiness::modelSupportsTools(const AppSettings &settings) const
{
    const ToolSupportSettings t = ToolSupportSettings::from(settings);
    // With no provider the resolver gets no list at all, which differs from a provider that lists
    // no models.
    const SettingsProvider *provider = m_open.sendSettingsProvider();
    return ToolSupportResolver::instance().currentModelSupportsTools(
        t, provider ? std::optional<QList<LMStudioModel>>(provider->availableModels()) : std::nullopt);
}

bool ChatReadiness::shouldShowReasoningInUi(const AppSettings &settings,
                                            const std::optional<CloudApiProvider> &provider) const
{
    // Any value but "off" shows reasoning. With "off" it is still shown for the four server types
    // below, looked for first in the given provider and then in the active one. The active one
    // counts only while the global kind is a cloud kind.
    if (settings.reasoning != QLatin1String("off")) return true;
    const auto localType = [](CloudApiType type) {
        return type == CloudApiType::omlx || type == CloudApiType::ollama || type == CloudApiType::jan ||
               type == CloudApiType::unsloth;
    };
    if (provider && localType(provider->type)) return true;
    if (!ProviderKinds::isCloudProviderKindName(settings.activeProviderKind)) return false;
    const ChatCloudProviders cloud = m_cloudProviders ? m_cloudProviders() : ChatCloudProviders{};
    return cloud.active && localType(cloud.active->type);
}

bool ChatRules::shouldResizeImagesForPhysicalBatch(const AppSettings &settings)
{
    const std::optional<ProviderKind> kind = settings.providerKind();
    // Back-ends that run on the user's own machine and share its batch size.
    return settings.resizeImageForPhysicalBatch &&
           (ProviderKinds::usesLmStudioHttp(kind) || ProviderKinds::isOnDevice(kind) ||
            ProviderKinds::isLocalOpenAiServer(kind));
}

QCoro::Task<std::optional<QStringList>> ChatReadiness::shrinkImagesForPhysicalBatch(AppSettings settings,
                                                                                    std::optional<QStringList> images)
{
    if (!images || images->isEmpty() || !ChatRules::shouldResizeImagesForPhysicalBatch(settings)) co_return images;
    m_open.setStreamingStatus(QStringLiteral("Preparing image…"));
    m_open.notifyListeners();
    // This call is not awaited: it runs to its end before the coroutine goes on, so the status has
    // to be set and announced beforehand. When it yields nothing, the original images are sent.
    const std::optional<QStringList> shrunk = ChatImageCompress::shrinkUrlsToPhysicalBatch(*images);
    co_return shrunk ? shrunk : images;
}

// ---------------------------------------------------------------- readiness

QCoro::Task<std::optional<AppSettings>> ChatReadiness::ensureChatBackendReady(AppSettings settings,
                                                                              QPointer<SettingsProvider> provider,
                                                                              QPointer<ModelLoadPresenter> context,
                                                                              std::shared_ptr<ReplySession> reply)
{
    // Taken before the first suspension. Once it has expired, a resumed coroutine must return
    // without using the members of this object.
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    // A reply's settings layers are those of its own chat, whichever is open
    // once the set-up or the model's preparation ends.
    const auto layered = [this, &reply](const AppSettings &global) {
        // `reply` is captured by reference, which holds across suspensions because the parameter
        // lives in the coroutine's frame. The lambda must not outlive this call.
        return (reply ? layersFor(reply->conversationId()) : m_effective).apply(global);
    };
    // A reply's failures go to its own error line; a compaction's to the engine's.
    const auto fail = [this, &reply](QString text) {
        (reply ? reply->error : m_open.ownError()) = std::move(text);
        (reply ? reply->errorDetail : m_open.ownErrorDetail()).reset();
        m_open.notifyListeners();
    };
    if (!ChatRules::hasUsableModelSelection(settings)) {
        // Without a dialog to show, the turn ends with an error text; with one, the user gets a
        // chance to choose first.
        if (!provider || !context || !ProviderModelSetupPrompt::available()) {
            fail(l10nText("readinessSelectProviderAndModel"));
            co_return std::nullopt;
        }
        // The user picks a provider and model; a cancelled dialog ends the turn quietly.
        QPointer<OpenChat> self(&m_open);
        const bool confirmed = co_await ProviderModelSetupPrompt::show(provider);
        // The open chat, and the provider behind its QPointer, may be destroyed while the dialog
        // is up. `self` stands for m_open, which `layered` and `fail` use below.
        if (!self || !confirmed || !provider) co_return std::nullopt;
        // The settings passed in predate the dialog. The new choice is read from the provider, and
        // the chat's layers go on top again, which can still leave no usable model.
        settings = layered(provider->settings());
        if (!ChatRules::hasUsableModelSelection(settings)) {
            fail(l10nText("noModelSelectedError"));
            co_return std::nullopt;
        }
    }
    if (settings.providerKind() == ProviderKind::unsloth && provider) {
        // Unsloth holds one model, loaded with a maximum length: make sure it is this one.
        AppSettings request = settings;
        // Only the copy used for loading takes the provider's address and key; the settings
        // returned to the caller keep their own. A key of blanks alone, such as "  ", is passed as
        // no token, while any other key is passed untrimmed.
        if (const auto unsloth = provider->resolveCloudProvider(); unsloth && unsloth->type == CloudApiType::unsloth) {
            request.serverUrl = unsloth->effectiveBaseUrl();
            request.apiToken =
                unsloth->apiKey.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(unsloth->apiKey);
        }
        QPointer<OpenChat> self(&m_open);
        auto loading = [self] {
            // The callback holds a QPointer instead of `this`, so a call that comes after the open
            // chat is gone does nothing.
            if (!self) return;
            self->setStreamingStatus(QStringLiteral("Loading model..."));
            self->notifyListeners();
        };
        co_await provider->unslothLoading().ensureLoadContext(request, loading);
        co_return settings;
    }
    // Only LM Studio needs the preparation and the id lookup that follow.
    if (settings.providerKind() != ProviderKind::lmStudio) co_return settings;

    // Kept apart from `settings`, which is replaced below: later steps compare against the id the
    // turn started with, to notice a selection changed in the meantime.
    const QString requested = settings.selectedModel.value_or(QString());
    if (requested.isEmpty()) {
        fail(l10nText("noModelSelectedError"));
        co_return std::nullopt;
    }
    if (!provider) co_return settings;
    const bool prepared = co_await provider->prepareModelForLmStudioUse(requested, context, true);
    // A failed preparation ends the turn without an error text from this method. The life token is
    // tested first, since the steps after it use members.
    if (alive.expired() || !prepared || !provider) co_return std::nullopt;
    // The preparation may have changed the provider's settings, so they are read and layered
    // again.
    settings = layered(provider->settings());

    // Puts the listed id in place of the one asked for. If "qwen" was requested and "org/qwen"
    // found, the global selection is rewritten only while it is still "qwen", so another pick made
    // meanwhile stays. The layers are then applied again, and a chat that itself names "qwen" gets
    // "org/qwen" in the returned settings alone.
    const auto resolvedSettings = [&](const LMStudioModel &found) {
        if (found.id != requested && provider->settings().selectedModel == requested) {
            provider->updateSelectedModel(found.id);
        }
        AppSettings next = layered(provider->settings());
        if (next.selectedModel.value_or(QString()) == requested) next.selectedModel = found.id;
        return next;
    };
    std::optional<LMStudioModel> found = provider->resolveLmStudioModel(requested);
    if (!found) found = provider->_findModel(requested);
    // A loaded model needs no rewritten selection: the settings go back as they are, even if the
    // listed id differs from the requested one. The provider is told the listed id.
    if (found && found->state == QLatin1String("loaded")) {
        provider->preferLoadedParamsForChat(found->id);
        co_return settings;
    }
    // Listed but not loaded, under another id: the turn continues with the listed id. With the
    // same id, control falls to the last return and the settings stay unchanged.
    if (found && found->id != requested) co_return resolvedSettings(*found);
    if (!found) {
        // The list may be out of date, so it is loaded once more before giving up. A failure to
        // load is swallowed because the lookup after it decides: a model still not found produces
        // the error text.
        try {
            co_await provider->loadAvailableModels(true);
        } catch (const std::exception &) {
        }
        // The reload suspended the coroutine, so both lifetimes are checked again before the
        // provider is used.
        if (alive.expired() || !provider) co_return std::nullopt;
        found = provider->resolveLmStudioModel(requested);
        if (!found) found = provider->_findModel(requested);
        if (!found) {
            fail(QStringLiteral("Model \"%1\" is not downloaded in LM Studio. Pick an installed model in Model "
                                "Management.")
                     .arg(requested));
            co_return std::nullopt;
        }
        co_return resolvedSettings(*found);
    }
    co_return settings;
}

// ---------------------------------------------------------------- model sessions

QString ChatRules::normalizeModelId(const QString &modelId)
{
    if (modelId.isEmpty()) return QString();
    // Strips a trailing colon and number after trimming and lowering the case: " Org/Qwen:2 "
    // becomes "org/qwen". A tag such as ":7b" stays, because the digits must reach the end.
    static const QRegularExpression instanceSuffix(QStringLiteral(":\\d+$"));
    QString id = modelId.trimmed().toLower();
    id.remove(instanceSuffix);
    return id;
}

// Compares in widening steps: the normalized ids, then their last path segments, then the models
// the provider resolves them to. "Org/Qwen:2" and "qwen" match at the second step, and so do
// "a/qwen" and "b/qwen", so a change of prefix alone keeps the session.
bool ChatReadiness::isSameModelId(const QString &a, const QString &b) const
{
    const QString na = ChatRules::normalizeModelId(a);
    const QString nb = ChatRules::normalizeModelId(b);
    // An empty id matches nothing, not even another empty one.
    if (na.isEmpty() || nb.isEmpty()) return false;
    if (na == nb) return true;
    const QString la = na.section(QLatin1Char('/'), -1);
    const QString lb = nb.section(QLatin1Char('/'), -1);
    if (!la.isEmpty() && la == lb) return true;
    // Catches two names for one listed model. Without a provider, or if either name is not
    // resolved, the ids count as different.
    if (const SettingsProvider *provider = m_open.sendSettingsProvider()) {
        const std::optional<LMStudioModel> ra = provider->resolveLmStudioModel(a);
        const std::optional<LMStudioModel> rb = provider->resolveLmStudioModel(b);
        if (ra && rb && ra->id == rb->id) return true;
    }
    return false;
}

std::optional<QString> ChatReadiness::lastUsedModelId(const QList<ChatMessage> &messages,
                                                      const std::optional<ChatConversation> &conversation)
{
    // Walks from the newest message back. Replies with a temporary id are passed over, so a failed
    // turn does not decide which model the session belongs to.
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const ChatMessage &m = messages[i];
        if (m.role == QLatin1String("assistant") && m.model && !m.model->isEmpty() && !FailedMessages::isTempId(m.id)) {
            return m.model;
        }
    }
    if (!conversation) return std::nullopt;
    // With no such reply, the id that withLastUsedModel stored in the chat's settings serves as
    // the fallback.
    return K::nonEmptyString(conversation->settings.json(), K::lastUsedModel);
}

void ChatReadiness::markSessionCold(ReplySession &reply)
{
    if (m_open.isOpen(reply)) m_open.setSessionWarm(false);
    if (reply.away) reply.away->sessionWarm = false;
}

json ChatRules::withSessionInstructionsVersion(const json &chatSettings)
{
    // A chat stamped here passes the check in invalidateSessionIfInstructionsChanged and keeps its
    // session.
    return ChatSettingsKeys::with(chatSettings, K::sessionInstructionsVersion, kSessionInstructionsVersion);
}

json ChatRules::withLastUsedModel(const json &chatSettings, const std::optional<QString> &modelId)
{
    // A missing id leaves the stored one in place, so the last known model is not wiped.
    if (!modelId || modelId->isEmpty()) return chatSettings;
    return ChatSettingsKeys::with(chatSettings, K::lastUsedModel, modelId->toStdString());
}

// LM Studio's stateful chat serves a turn without tools on LM Studio itself.
bool ChatReadiness::usesStatefulRoute(const AppSettings &settings, const std::optional<QString> &conversationId) const
{
    // All conditions must hold together. Tool use switched on does not by itself rule the route
    // out: a model that supports no tools still takes it. The chat id matters only for the cloud
    // test, where the chat's own provider may differ.
    return ChatRules::usesLmStudioChatApi(settings) && !ChatRules::isHomeHost(settings) &&
           (!settings.enableToolUse || !modelSupportsTools(settings)) &&
           !usesCloudOrLocalOpenAiBackend(settings, conversationId) &&
           settings.providerKind() == ProviderKind::lmStudio;
}

QCoro::Task<bool> ChatReadiness::invalidateSessionIfInstructionsChanged(std::shared_ptr<ReplySession> reply)
{
    const std::optional<ChatConversation> conversation = m_list.known(reply->conversationId());
    if (!conversation) co_return false;
    const json &chat = conversation->settings.json();
    const auto it = chat.find(std::string(K::sessionInstructionsVersion));
    // A missing stamp, a value that is not an integer and any other number, higher or lower, all
    // count as changed instructions.
    if (it != chat.end() && it->is_number_integer() && it->get<int>() == kSessionInstructionsVersion) co_return false;
    const bool hadSession = conversation->lastResponseId.has_value();
    if (hadSession) {
        qInfo().noquote() << QStringLiteral(
            "🔄 Session instructions changed (v2) — invalidating session (will reinject full history)");
    }
    ChatConversation updated = *conversation;
    json next = chat;
    // The stamp is written even if there was no session to drop; otherwise the check would repeat
    // at each turn. In that case the method returns false and the chat's time stays as it was.
    next[std::string(K::sessionInstructionsVersion)] = kSessionInstructionsVersion;
    updated.settings = JsonObject(next);
    if (hadSession) {
        updated.lastResponseId.reset();
        updated.updatedAt = m_clock.now();
        markSessionCold(*reply);
    }
    // After this suspension only the local `hadSession` is used, so no life check is needed.
    co_await m_list.saveOpen(updated);
    co_return hadSession;
}

QCoro::Task<bool> ChatReadiness::invalidateSessionIfModelChanged(std::shared_ptr<ReplySession> reply,
                                                                 QList<ChatMessage> messages,
                                                                 std::optional<QString> modelId)
{
    // Without a target model nothing is compared, and the instructions check is skipped too.
    if (!m_list.known(reply->conversationId()) || !modelId || modelId->isEmpty()) co_return false;
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    // Runs first because it may drop the session by itself; the model comparison is then
    // unnecessary.
    if (co_await invalidateSessionIfInstructionsChanged(reply)) co_return true;
    if (alive.expired()) co_return false;
    // Read again after the suspension: the call above may have saved a new version stamp, and
    // saving an older copy below would undo it.
    const std::optional<ChatConversation> conversation = m_list.known(reply->conversationId());
    if (!conversation) co_return false;
    const std::optional<QString> last = lastUsedModelId(messages, conversation);
    // With no known last model there is nothing to differ from, so the session is kept.
    if (!last || isSameModelId(*last, *modelId)) co_return false;
    qInfo().noquote() << QStringLiteral("🔄 Model changed: \"%1\" → \"%2\" — invalidating session (will reinject full "
                                        "history)")
                             .arg(*last, *modelId);
    ChatConversation updated = *conversation;
    updated.lastResponseId.reset();
    updated.updatedAt = m_clock.now();
    markSessionCold(*reply);
    co_await m_list.saveOpen(updated);
    // True means that the model changed, even if the chat had no stored response id to clear.
    co_return true;
}

QCoro::Task<> ChatReadiness::dropStalePreviousResponseId(std::shared_ptr<ReplySession> reply)
{
    const std::optional<ChatConversation> conversation = m_list.known(reply->conversationId());
    if (!conversation) co_return;
    qInfo().noquote() << QStringLiteral("🔄 Stale previous_response_id — clearing session, will reinject history");
    // The reply's own chat, which the user may have left meanwhile.
    markSessionCold(*reply);
    // The session is marked cold in either case, but the chat is saved, with a new time, only if
    // there is an id to clear.
    if (conversation->lastResponseId) {
        ChatConversation updated = *conversation;
        updated.lastResponseId.reset();
        updated.updatedAt = m_clock.now();
        co_await m_list.saveOpen(updated);
    }
}

QCoro::Task<AppSettings> ChatReadiness::prepareReasoningConfigRetry(AppSettings settings, json error)
{
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    // Yields the value to send instead, worked out from the refused setting and the server's
    // error, or none if no value fits.
    const std::optional<QString> value = ReasoningSupportService::retryApiValue(settings.reasoning, error);
    const QString model = settings.selectedModel.value_or(QString());
    // What the model accepts is only remembered to spare the next chat a
    // refusal: a write that fails (a full disk, a read-only preferences file)
    // must not end this send, which retries with the right value anyway.
    const auto remember = [](QCoro::Task<> mark) -> QCoro::Task<> {
        try {
            // The task is a by-value parameter, so it lives in this coroutine's frame until it
            // ends. An exception thrown inside it surfaces at this await, which is why the await
            // sits within the try.
            co_await std::move(mark);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("Reasoning support not remembered: ") + QString::fromUtf8(e.what());
        }
    };
    // With no value to offer, the model is marked as unsupported and the settings go back
    // unaltered; the toast and status are the only other effects.
    if (!value) {
        co_await remember(ReasoningSupportService::instance().markUnsupported(model));
        if (alive.expired()) co_return settings;
        m_open.setPendingToast(ChatToast::reasoningUnsupported);
        m_open.setStreamingStatus(QStringLiteral("Retrying without reasoning parameter..."));
        m_open.notifyListeners();
        co_return settings;
    }
    if (ReasoningSupportService::isOnOffOnlyList(ReasoningSupportService::parseSupportedSettings(error))) {
        co_await remember(ReasoningSupportService::instance().markOnOffOnly(model));
        if (alive.expired()) co_return settings;
    }
    qInfo().noquote() << QStringLiteral("🔄 Reasoning retry: %1 → %2 (%3)")
                             .arg(settings.reasoning, *value,
                                  ReasoningSupportService::extractMessage(error).value_or(QString()));
    m_open.setStreamingStatus(QStringLiteral("Retrying with supported reasoning setting..."));
    m_open.notifyListeners();
    // Changed only after the log line, which prints the old and the new value.
    settings.reasoning = *value;
    co_return settings;
}

// Returns settings only if every test passes, and touches the open chat's notice and status only
// after that. A refusal therefore leaves no visible trace.
std::optional<AppSettings> ChatReadiness::lowThinkingRetrySettings(bool alreadyRetried, bool replyIsEmpty,
                                                                   bool hasReasoningText, const AppSettings &settings,
                                                                   const nlohmann::ordered_json &usage)
{
    if (alreadyRetried) return std::nullopt;
    if (!ThinkingBudget::shouldRetryWithLowEffort(replyIsEmpty, hasReasoningText, settings.maxTokens,
                                                  settings.reasoning, usage)) {
        return std::nullopt;
    }
    // If no source was set, the options are passed on as unknown.
    const std::optional<QStringList> options =
        m_reasoningOptions ? m_reasoningOptions(settings.selectedModel.value_or(QString())) : std::nullopt;
    const std::optional<QString> effort = ThinkingBudget::retryEffort(settings.reasoning, options);
    // An effort equal to the current one would repeat the same request: with "low" already set and
    // "low" proposed, no retry is made.
    if (!effort || *effort == settings.reasoning) return std::nullopt;
    qInfo().noquote() << QStringLiteral("🔄 Thinking filled max output (%1) — retrying with %2 effort")
                             .arg(settings.maxTokens)
                             .arg(*effort);
    m_open.setThinkingBudgetNotice(true);
    m_open.setStreamingStatus(QStringLiteral("Retrying with low thinking..."));
    m_open.notifyListeners();
    // The caller's settings stay as they were; only the copy carries the lower effort.
    AppSettings retry = settings;
    retry.reasoning = *effort;
    return retry;
}
