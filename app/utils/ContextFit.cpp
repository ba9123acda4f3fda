/*
 * Shrinks a conversation to an estimated token budget and renders it as one text for a stateful
 * chat. The fit method puts the summary in front, returns everything if it is small enough, and
 * otherwise hands over to a strategy: rolling keeps the newest turns, cutting the middle keeps
 * both ends. The methods hold no state and return new lists, leaving the caller's turns unchanged.
 */
#include "utils/ContextFit.h"

#include "utils/TextCut.h"

#include <algorithm>

ContextFitMode ContextFit::modeFromSetting(const QString &value)
{
    if (value == QLatin1String("roll")) return ContextFitMode::roll;
    if (value == QLatin1String("cutMiddle")) return ContextFitMode::cutMiddle;
    return ContextFitMode::off;
}

int ContextFit::estimateTokens(const QString &text)
{
    // Rounds up, so any text that is not empty costs at least one token: 0 units give 0, 1 gives
    // 1, 5 give 2.
    return static_cast<int>((text.size() + 3) / 4);
}

int ContextFit::_totalTokens(const QList<ContextTurn> &turns)
{
    int total = 0;
    for (const ContextTurn &t : turns)
        total += estimateTokens(t.text);
    return total;
}

ContextTurn ContextFit::_truncate(const ContextTurn &turn, int tokens)
{
    // Widening before the multiplication avoids int overflow for large budgets, and the clamp
    // turns a negative token count into 0.
    const qsizetype keep = std::clamp<qsizetype>(qsizetype(tokens) * 4, 0, turn.text.size());
    if (keep >= turn.text.size()) return turn;
    // Never split a surrogate pair: a lone half makes the JSON encoder of the request throw.
    return ContextTurn{turn.role, cutUtf16Safe(turn.text, keep) + QStringLiteral("…"), turn.imageUrls};
}

QList<ContextTurn> ContextFit::fit(const std::optional<QString> &summary, int budget, ContextFitMode mode,
                                   const QList<ContextTurn> &turns)
{
    // A summary of blanks counts as none.
    const QString s = summary ? summary->trimmed() : QString();
    QList<ContextTurn> working;
    if (!s.isEmpty()) working.append({QStringLiteral("summary"), s});
    working.append(turns);
    // With no budget the history is dropped, but the summary is returned whole.
    if (budget <= 0) {
        if (!s.isEmpty()) return {{QStringLiteral("summary"), s}};
        return {};
    }
    if (budget >= _totalTokens(working)) return working;
    switch (mode) {
    case ContextFitMode::off:
        // Without a summary the server reports the overflow itself.
        return s.isEmpty() ? working : _roll(working, budget);
    case ContextFitMode::cutMiddle:
        return _cutMiddle(working, budget);
    case ContextFitMode::roll:
        return _roll(working, budget);
    }
    return working;
}

// Reserves room for the summary, then adds turns from newest to oldest. With budget 100, summary
// 20 and turns of 30, 40 and 25 counted from the newest, the total reaches 90 and the third is
// left out.
QList<ContextTurn> ContextFit::_roll(const QList<ContextTurn> &turns, int budget)
{
    QList<ContextTurn> head;
    QList<ContextTurn> rest;
    for (const ContextTurn &t : turns) {
        if (head.isEmpty() && t.role == QLatin1String("summary")) {
            head.append(t);
        } else {
            rest.append(t);
        }
    }
    int used = _totalTokens(head);
    // A summary that is over budget by itself is cut and returned alone.
    if (used > budget && !head.isEmpty()) return {_truncate(head.first(), budget)};
    QList<ContextTurn> tail;
    for (qsizetype i = rest.size() - 1; i >= 0; --i) {
        const int c = used + estimateTokens(rest[i].text);
        // Stops at the first turn that does not fit instead of trying smaller, older ones, so the
        // kept history has no gaps.
        if (!tail.isEmpty() && c > budget) break;
        // The newest turn is cut to the remaining room rather than dropped.
        if (tail.isEmpty() && c > budget) {
            tail.prepend(_truncate(rest[i], budget - used));
            break;
        }
        tail.prepend(rest[i]);
        used = c;
    }
    if (head.isEmpty() && tail.isEmpty() && !turns.isEmpty()) return {_truncate(turns.last(), budget)};
    return head + tail;
}

QList<ContextTurn> ContextFit::_cutMiddle(const QList<ContextTurn> &turns, int budget)
{
    if (turns.isEmpty()) return turns;
    // A fifth of the budget goes to the opening turns, and at least 1 token: 100 gives 20, 3 gives
    // 1.
    const int headBudget = std::clamp(budget / 5, 1, std::max(budget, 1));
    QList<ContextTurn> head;
    int headTokens = 0;
    for (const ContextTurn &t : turns) {
        const int tokens = estimateTokens(t.text);
        if (!head.isEmpty() && headTokens + tokens > headBudget) break;
        if (head.isEmpty() && tokens > headBudget) {
            head.append(_truncate(t, headBudget));
            headTokens = headBudget;
            break;
        }
        head.append(t);
        headTokens += tokens;
    }
    // What the head leaves unused goes to the tail: a head of 12 out of 100 leaves 88.
    const int tailBudget = std::clamp(budget - headTokens, 0, budget);
    QList<ContextTurn> tail;
    int sum = 0;
    // Stopping at the head's size keeps a turn from appearing in both parts.
    for (qsizetype i = turns.size() - 1; i >= head.size(); --i) {
        const int tokens = estimateTokens(turns[i].text);
        sum += tokens;
        if (!tail.isEmpty() && sum > tailBudget) break;
        if (tail.isEmpty() && tokens > tailBudget && tailBudget > 0) {
            tail.prepend(_truncate(turns[i], tailBudget));
            break;
        }
        tail.prepend(turns[i]);
    }
    return head + tail;
}

QString ContextFit::formatForStatefulInput(const QList<ContextTurn> &turns, const QString &newText)
{
    // Without history the new text goes out bare, with no headings or speaker label.
    if (turns.isEmpty()) return newText;
    QString out;
    // A leading summary brings its own heading, so the general one is left out.
    if (turns.first().role != QLatin1String("summary")) {
        out += QStringLiteral("[Previous conversation context — continue from here]\n\n");
    }
    for (const ContextTurn &t : turns) {
        if (t.role == QLatin1String("summary")) {
            out += QStringLiteral("[Conversation summary — continue from here]\n\n") + t.text +
                   QStringLiteral("\n\n[End of summary]\n");
        } else if (t.role == QLatin1String("user")) {
            out += QStringLiteral("User: ") + t.text + QLatin1Char('\n');
        } else {
            out += QStringLiteral("Assistant: ") + t.text + QLatin1Char('\n');
        }
        out += QLatin1Char('\n');
    }
    out += QStringLiteral("[End of previous context]\n\nUser: ") + newText;
    return out;
}
