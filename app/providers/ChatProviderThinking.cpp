// The one retry with lower reasoning effort after thinking used up the output limit.
#include "providers/ChatProvider.h"

#include "providers/chat/ThinkingBudget.h"

#include <QDebug>
#include <nlohmann/json.hpp>

// Decides whether a reply that ended without text is asked for again, and returns the settings for
// that request or nullopt for no retry. Shared notice and status change only after a lower effort
// is certain, so a refusal leaves the screen as it was. Nothing here records that the retry was
// spent: the caller must remember it and pass it back as alreadyRetried.
std::optional<AppSettings> ChatProvider::_lowThinkingRetrySettings(bool alreadyRetried, bool replyIsEmpty,
                                                                   bool hasReasoningText, const AppSettings &settings,
                                                                   const nlohmann::ordered_json &usage)
{
    if (alreadyRetried) return std::nullopt;
    if (!ThinkingBudget::shouldRetryWithLowEffort(replyIsEmpty, hasReasoningText, settings.maxTokens,
                                                  settings.reasoning, usage)) {
        return std::nullopt;
    }
    const std::optional<QStringList> options =
        m_reasoningOptions ? m_reasoningOptions(settings.selectedModel.value_or(QString())) : std::nullopt;
    const std::optional<QString> effort = ThinkingBudget::retryEffort(settings.reasoning, options);
    // An effort equal to the current one would only repeat the same request, so it counts as no
    // retry.
    if (!effort || *effort == settings.reasoning) return std::nullopt;
    qInfo().noquote() << QStringLiteral("🔄 Thinking filled max output (%1) — retrying with %2 effort")
                             .arg(settings.maxTokens)
                             .arg(*effort);
    m_open.setThinkingBudgetNotice(true);
    m_open.setStreamingStatus(QStringLiteral("Retrying with low thinking..."));
    m_open.notifyListeners();
    AppSettings retry = settings;
    retry.reasoning = *effort;
    return retry;
}
