// The chat screen's running reply: its status line, phases and model-loading
// bar, and the pass after each frame (notices, the review prompt, reading aloud).
#include "screens/chat/ChatScreenModel.h"

#include "l10n/L10nText.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/FailedMessages.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/chat/AutoReadAloud.h"
#include "screens/chat/ChatStreamingStatus.h"
#include "services/review/ReviewService.h"

#include <QTimer>

#include <algorithm>

// Fills m_reply from the engine's current state and emits nothing itself. It uses m_chat and
// m_settings unchecked, so callers must make sure that both are set, as recomputeReplyStatus()
// does.
void ChatScreenModel::computeReplyStatus()
{
    const QList<ChatMessage> &messages = m_chat->currentMessages();
    const AppSettings &s = m_settings->settings();
    m_reply.isModelLoading = m_chat->isModelLoading();
    m_reply.modelLoadingProgress = m_chat->modelLoadingProgressForQml();
    // Status of a running reply
    const bool replyExists = std::any_of(messages.cbegin(), messages.cend(),
                                         [](const ChatMessage &m) { return FailedMessages::isTempId(m.id); });
    const ChatImageQueue &images = m_chat->images();
    // Read once and used twice, for the decision and for the bar below, so the text and the bar
    // can't show different moments.
    const std::optional<double> imageProgress = images.runningImageJobProgress();
    const ChatStreamingStatus::Decision status =
        ChatStreamingStatus::decide({.fullWidthAssistant = s.fullWidthAssistant,
                                     .streamingStatus = m_chat->streamingStatus(),
                                     .sending = m_sending,
                                     .replyMessageExists = replyExists,
                                     .autoGeneratingImage = images.isAutoGeneratingImage(),
                                     .imageProgress = imageProgress});
    // Translates the decision into the model's own enum. There is no default case, so a compiler
    // can warn when an indicator is added but not handled.
    switch (status.indicator) {
    case ChatStreamingStatus::Indicator::none:
        m_reply.indicator = StatusIndicator::NoStatus;
        break;
    case ChatStreamingStatus::Indicator::thinking:
        m_reply.indicator = StatusIndicator::Thinking;
        break;
    case ChatStreamingStatus::Indicator::phases:
        m_reply.indicator = StatusIndicator::Phases;
        break;
    }
    m_reply.text = status.text;
    // The picture's line carries the job's progress and none of the reply's reasoning.
    m_reply.forReply = !status.imageGeneration;
    // A picture job at 0.4 gives 0.4 here, and one that has not reported yet gives 0.0.
    m_reply.progress = status.imageGeneration ? imageProgress.value_or(0.0) : m_chat->streamingProgressForQml();
    m_reply.phaseLabels.clear();
    // An empty log still yields one label, since hostPhases() then supplies "Processing prompt".
    for (const QString &phase : ChatStreamingStatus::hostPhases(m_chat->streamingPhaseLog()))
        m_reply.phaseLabels.append(ChatStreamingStatus::phaseLabel(phase));
}

// The snapshot must be taken before the computation, because publishChanges() is given the old
// values to compare with; taken later, it would already hold the new ones.
void ChatScreenModel::recomputeReplyStatus()
{
    if (!m_chat || !m_settings) return;
    const QList<QVariantList> before = published();
    computeReplyStatus();
    publishChanges(before);
}

// Several requests within one turn of the event loop end in a single pass. With this as the
// timer's context, the call is dropped if the model is destroyed first.
void ChatScreenModel::queuePostFramePass()
{
    if (m_postFrameQueued) return;
    m_postFrameQueued = true;
    QTimer::singleShot(0, this, &ChatScreenModel::runPostFramePass);
}

void ChatScreenModel::runPostFramePass()
{
    // Cleared before anything else, so that the early return can't leave the flag set and block
    // later passes, and a request made during this pass queues a new one.
    m_postFrameQueued = false;
    if (!m_chat) return;
    showToastForPending();
    const bool busyNow = m_chat->isLoading() || m_chat->isSendingMessage();
    // The store's review prompt is considered at the end of a clean reply (after its frame).
    const bool failed = m_chat->error().has_value();
    if (failed) ReviewService::noteChatError();
    // True only on the pass where the chat goes from busy to idle, so a reply spread over many
    // passes is handled once, at its end.
    if (m_wasBusy && !busyNow) {
        const bool eligible = m_chat->openChat().takeReviewEligibleReply();
        // Read now and captured by value, because the lambda runs in a later turn of the event
        // loop and should describe the reply that has just ended.
        const bool voice = voiceMode();
        if (!failed)
            QTimer::singleShot(0, this, [eligible, voice] {
                ReviewService(ReviewService::counterStore()).maybeRequestReview(eligible, voice);
            });
    }
    if (m_settings) {
        // Created on first use and kept for later passes; as a child of the model it is deleted
        // with it.
        if (!m_autoRead) m_autoRead = new AutoReadAloud(this);
        m_autoRead->step(*m_chat, m_settings->settings(), busyNow, m_wasBusy, voiceMode());
    }
    // Must come last: both the end-of-reply test and the reading-aloud step need the value of the
    // previous pass.
    m_wasBusy = busyNow;
}

// Shows at most one notice per call and relies on the caller having checked m_chat.
void ChatScreenModel::showToastForPending()
{
    const std::optional<ChatToast> toast = m_chat->openChat().takePendingToast();
    if (!toast) return;
    switch (*toast) {
    case ChatToast::reasoningUnsupported:
        Q_EMIT toastRequested(l10nText("reasoningUnsupportedToast"));
        break;
    case ChatToast::transcriptionContextLarge:
        Q_EMIT toastRequested(l10nText("transcriptionContextLargeToast"));
        break;
    case ChatToast::compactFailed:
        Q_EMIT toastRequested(l10nText("compactChatFailed"));
        break;
    case ChatToast::compactNeedModel:
        Q_EMIT toastRequested(l10nText("compactChatNeedModel"));
        break;
    }
}
