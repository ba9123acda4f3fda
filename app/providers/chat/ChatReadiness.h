#pragma once

#include "models/AppSettings.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "models/CloudApiProvider.h"
#include "providers/chat/ChatClock.h"
#include "providers/chat/ChatCloudProviders.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

class ChatEffectiveSettings;
class ConversationList;
class ModelLoadPresenter;
class OpenChat;
class ReplySession;
class SettingsProvider;

// Whether a turn's back-end can take it: a usable model (the setup dialog when
// none is chosen), the model loaded, the model's session still the chat's, the
// reasoning value the server accepts, the images shrunk to the batch, and the
// routing rules of a network turn.
class ChatReadiness
{
public:
    ChatReadiness(ChatClock clock, OpenChat &open, ConversationList &list, const ChatEffectiveSettings &effective,
                  ChatCloudProvidersSource cloudProviders)
        : m_clock(std::move(clock)), m_open(open), m_list(list), m_effective(effective),
          m_cloudProviders(std::move(cloudProviders))
    {
    }

    // The reasoning options a model accepts (none when unknown), for the
    // low-thinking retry (handed in by the start-up code).
    using ReasoningOptionsSource = std::function<std::optional<QStringList>(const QString &modelId)>;
    void setReasoningOptionsSource(ReasoningOptionsSource source) { m_reasoningOptions = std::move(source); }

    // Dialogs go through the holder and context given; errors to the reply's line when given.
    QCoro::Task<std::optional<AppSettings>> ensureChatBackendReady(AppSettings settings,
                                                                   QPointer<SettingsProvider> provider,
                                                                   QPointer<ModelLoadPresenter> context,
                                                                   std::shared_ptr<ReplySession> reply = nullptr);
    // A new model (or newer session instructions) starts the server session of
    // the reply's chat afresh; `messages` are that chat's.
    QCoro::Task<bool> invalidateSessionIfModelChanged(std::shared_ptr<ReplySession> reply, QList<ChatMessage> messages,
                                                      std::optional<QString> modelId);
    // Forgets the server session of the reply's chat (open or not).
    QCoro::Task<> dropStalePreviousResponseId(std::shared_ptr<ReplySession> reply);
    QCoro::Task<std::optional<QStringList>> shrinkImagesForPhysicalBatch(AppSettings settings,
                                                                         std::optional<QStringList> images);
    QCoro::Task<AppSettings> prepareReasoningConfigRetry(AppSettings settings, nlohmann::ordered_json error);
    // The one retry with lower reasoning effort after thinking used up the
    // output limit: its settings, or none when no retry applies.
    std::optional<AppSettings> lowThinkingRetrySettings(bool alreadyRetried, bool replyIsEmpty, bool hasReasoningText,
                                                        const AppSettings &settings,
                                                        const nlohmann::ordered_json &usage);
    bool modelSupportsTools(const AppSettings &settings) const;
    // For the chat of that id, else the open one.
    bool usesCloudOrLocalOpenAiBackend(const AppSettings &settings,
                                       const std::optional<QString> &conversationId = std::nullopt) const;
    bool shouldShowReasoningInUi(const AppSettings &settings, const std::optional<CloudApiProvider> &provider) const;
    // The turn goes to LM Studio's stateful chat (for the chat of that id, else the open one).
    bool usesStatefulRoute(const AppSettings &settings,
                           const std::optional<QString> &conversationId = std::nullopt) const;

private:
    QCoro::Task<bool> invalidateSessionIfInstructionsChanged(std::shared_ptr<ReplySession> reply);
    bool isSameModelId(const QString &a, const QString &b) const;
    static std::optional<QString> lastUsedModelId(const QList<ChatMessage> &messages,
                                                  const std::optional<ChatConversation> &conversation);
    // The reply's chat no longer has a warm server session (the open chat's
    // flag while it is open, the reply's own copy once it was left).
    void markSessionCold(ReplySession &reply);

    // The settings layers of the chat of that id, open or not.
    ChatEffectiveSettings layersFor(const QString &conversationId) const;

    ChatClock m_clock;
    OpenChat &m_open;
    ConversationList &m_list;
    const ChatEffectiveSettings &m_effective;
    ChatCloudProvidersSource m_cloudProviders;
    ReasoningOptionsSource m_reasoningOptions;
};
