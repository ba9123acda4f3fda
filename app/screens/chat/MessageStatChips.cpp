/*
 * Turns the optional figures of a message into icon-and-label chips and a plain token line. The
 * functions only read the message and leave out what it doesn't carry. toVariantList() then
 * converts the chips to maps, in the same order.
 */
#include "screens/chat/MessageStatChips.h"

#include "models/ChatMessage.h"

#include <QVariantMap>

namespace MessageStatChips
{

QList<Chip> statistics(const ChatMessage &message)
{
    QList<Chip> out;
    // Usage is consulted only when the stats are absent as a whole: stats with no field set give
    // an empty list, even if usage exists.
    if (const std::optional<MessageStats> &s = message.stats) {
        if (s->tokens_per_second)
            out.append(
                {QStringLiteral("bolt"), QString::number(*s->tokens_per_second, 'f', 1) + QStringLiteral(" t/s")});
        if (s->input_tokens)
            out.append({QStringLiteral("input"), QString::number(*s->input_tokens) + QStringLiteral(" in")});
        if (s->total_output_tokens)
            out.append({QStringLiteral("output"), QString::number(*s->total_output_tokens) + QStringLiteral(" out")});
        // A reasoning count of zero gets no chip, whereas a zero input or output count is shown.
        if (s->reasoning_output_tokens && *s->reasoning_output_tokens > 0)
            out.append({QStringLiteral("psychology"),
                        QString::number(*s->reasoning_output_tokens) + QStringLiteral(" reasoning")});
        // Either form of the time is enough for the chip.
        if (s->time_to_first_token || s->time_to_first_token_seconds)
            out.append({QStringLiteral("timer"), s->formattedTTFT()});
        // A total needs both counts: 100 in and 20 out give "120 total". Reasoning tokens are not
        // added to the sum.
        if (s->input_tokens && s->total_output_tokens)
            out.append({QStringLiteral("calculate"),
                        QString::number(*s->input_tokens + *s->total_output_tokens) + QStringLiteral(" total")});
    } else if (const std::optional<TokenUsage> &u = message.usage) {
        out.append({QStringLiteral("input"), QString::number(u->prompt_tokens) + QStringLiteral(" in")});
        out.append({QStringLiteral("output"), QString::number(u->completion_tokens) + QStringLiteral(" out")});
        // Here the total is the stored figure, not a sum of the two counts above.
        out.append({QStringLiteral("calculate"), QString::number(u->total_tokens) + QStringLiteral(" total")});
    }
    return out;
}

QList<Chip> modelAndRuntime(const ChatMessage &message)
{
    QList<Chip> out;
    if (message.modelInfo) {
        const QString info = message.modelInfo->displayInfo();
        // A model description that comes out empty would leave a chip with an icon and no label.
        if (!info.isEmpty()) out.append({QStringLiteral("memory"), info});
    }
    if (message.runtimeInfo) out.append({QStringLiteral("developer_board"), message.runtimeInfo->displayName()});
    return out;
}

QString tokenLine(const ChatMessage &message)
{
    if (!message.usage) return {};
    const TokenUsage &u = *message.usage;
    return QStringLiteral("%1 tokens (%2 + %3)").arg(u.total_tokens).arg(u.prompt_tokens).arg(u.completion_tokens);
}

QVariantList toVariantList(const QList<Chip> &chips)
{
    QVariantList out;
    for (const Chip &chip : chips)
        out.append(QVariantMap{{QStringLiteral("icon"), chip.icon}, {QStringLiteral("label"), chip.label}});
    return out;
}

} // namespace MessageStatChips
