/*
 * Measures how many tokens a chat occupies by combining counts reported by the server with
 * estimates for text that no count covers. The count walks the messages to the last one with
 * usable numbers, the anchor, and estimates only what follows it plus the draft. Without an
 * anchor, everything is estimated.
 */
#include "models/ContextUsage.h"

#include "models/ChatMessage.h"
#include "utils/ResponseParser.h"

#include <cmath>

ContextUsageMessage ContextUsageMessage::fromMessage(const ChatMessage &message)
{
    ContextUsageMessage m{.text = message.content};
    // Stats are used only when both numbers are there; otherwise both come from usage, so the two
    // sources are never mixed.
    if (message.stats && message.stats->input_tokens && message.stats->total_output_tokens) {
        m.inputTokens = message.stats->input_tokens;
        m.outputTokens = message.stats->total_output_tokens;
    } else if (message.usage) {
        m.inputTokens = message.usage->prompt_tokens;
        m.outputTokens = message.usage->completion_tokens;
    }
    return m;
}

qint64 ContextUsage::estimate(const QString &text)
{
    if (text.isEmpty()) return 0;
    // Rounds up: 5 characters give ceil(1.25) = 2, and non-empty text gives at least 1.
    return static_cast<qint64>(std::ceil(double(text.size()) / 4.0));
}

QString ContextUsage::countableText(const QString &text)
{
    const ParsedResponse parsed = ResponseParser::parse(text);
    const QString answer = parsed.answer.trimmed();
    const QString reasoning = parsed.reasoning.value_or(QString()).trimmed();
    if (answer.isEmpty() && reasoning.isEmpty()) return text.trimmed();
    if (reasoning.isEmpty()) return answer;
    if (answer.isEmpty()) return reasoning;
    return reasoning + QLatin1Char('\n') + answer;
}

ContextUsageCount ContextUsage::count(const std::optional<QString> &summary, const QString &draft,
                                      const QList<ContextUsageMessage> &messages, const QString &systemPrompt)
{
    ContextUsageCount result;
    const auto addEstimate = [&result](const QString &text) {
        if (text.isEmpty()) return;
        result.estimated += estimate(text);
        result.estimatedTexts.append(text);
    };
    std::optional<qsizetype> anchor;
    qint64 running = 0;
    qint64 previousInput = 0;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ContextUsageMessage &m = messages[i];
        if (!m.inputTokens || !m.outputTokens || *m.inputTokens < 0 || *m.outputTokens < 0) continue;
        const qint64 in = *m.inputTokens;
        const qint64 out = *m.outputTokens;
        // An input count covers earlier turns too, so only its growth is added. After 100 in and
        // 20 out the total is 120; then 110 in and 30 out adds 10 + 30, giving 160. An input that
        // shrank, or that exceeds the running total, starts afresh from in + out.
        if (!anchor || in < previousInput || in > running) {
            running = in + out;
        } else {
            running += (in - previousInput) + out;
        }
        anchor = i;
        previousInput = in;
    }
    if (!anchor) {
        addEstimate(systemPrompt);
        if (summary) addEstimate(summary->trimmed());
        for (const ContextUsageMessage &m : messages)
            addEstimate(countableText(m.text));
    } else {
        // The server's counts already hold the system prompt and the summary.
        result.counted = running;
        for (qsizetype i = *anchor + 1; i < messages.size(); ++i)
            addEstimate(countableText(messages[i].text));
    }
    addEstimate(draft);
    return result;
}
