#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One turn of a conversation history as the context fitting sees it.
struct ContextTurn {
    QString role; // "user", "assistant" or "summary"
    QString text;
    // A user turn's images go along with it; they cost no text tokens here.
    QStringList imageUrls{};
    bool operator==(const ContextTurn &) const = default;
};

// How a history that is larger than its budget is made to fit.
enum class ContextFitMode { off, roll, cutMiddle };

// Pure rules that fit a conversation history into a token budget. Tokens are
// estimated (four UTF-16 units per token), never counted by a tokenizer, so
// fitting is linear in the number of turns.
class ContextFit
{
public:
    // The settings value ("off", "roll", "cutMiddle"; anything else is off).
    static ContextFitMode modeFromSetting(const QString &value);
    static int estimateTokens(const QString &text);
    // The turns that fit `budget`, behind the summary when there is one.
    static QList<ContextTurn> fit(const std::optional<QString> &summary, int budget, ContextFitMode mode,
                                  const QList<ContextTurn> &turns);
    // The one input text of LM Studio's stateful chat: earlier turns, then the new text.
    static QString formatForStatefulInput(const QList<ContextTurn> &turns, const QString &newText);

    static int _totalTokens(const QList<ContextTurn> &turns);
    // The turn cut to about `tokens` tokens, on whole characters, ending in "…".
    static ContextTurn _truncate(const ContextTurn &turn, int tokens);
    static QList<ContextTurn> _roll(const QList<ContextTurn> &turns, int budget);
    static QList<ContextTurn> _cutMiddle(const QList<ContextTurn> &turns, int budget);
};
