#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct ChatMessage;

// One message of the open chat as the context meter sees it.
struct ContextUsageMessage {
    QString text;
    std::optional<qint64> inputTokens{};
    std::optional<qint64> outputTokens{};

    // The message's stored text with the counts the server reported for it.
    static ContextUsageMessage fromMessage(const ChatMessage &message);
};

// Tokens in use: what servers counted for earlier replies, plus the texts
// with no count (estimated at four characters per token unless a tokenizer
// counted them).
struct ContextUsageCount {
    qint64 counted = 0;
    qint64 estimated = 0;
    // The texts behind `estimated`, for a tokenizer to count exactly.
    QStringList estimatedTexts;

    qint64 total() const { return counted + estimated; }
    bool isEstimate() const { return estimated > 0; }
};

// How much of the model's context the open chat fills. Static; no state.
class ContextUsage
{
public:
    ContextUsage() = delete;

    static qint64 estimate(const QString &text);
    static QString countableText(const QString &text);
    static ContextUsageCount count(const std::optional<QString> &summary, const QString &draft,
                                   const QList<ContextUsageMessage> &messages, const QString &systemPrompt);
    static qint64 used(const std::optional<QString> &summary, const QString &draft,
                       const QList<ContextUsageMessage> &messages, const QString &systemPrompt)
    {
        return count(summary, draft, messages, systemPrompt).total();
    }
};
