#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

struct ChatMessage;

// The figures shown under a reply: the statistic chips of the performance
// block, the model and runtime chips under it, and the plain token line shown
// when runtime details are off.
namespace MessageStatChips
{

struct Chip {
    QString icon; // Material icon name
    QString label;

    bool operator==(const Chip &) const = default;
};

// From the reply's statistics, else from its token usage; empty without both.
QList<Chip> statistics(const ChatMessage &message);
// The model's architecture, quantisation and format, and the runtime's name.
QList<Chip> modelAndRuntime(const ChatMessage &message);
// "120 tokens (100 + 20)", or empty without token usage.
QString tokenLine(const ChatMessage &message);
// As [{icon, label}] for the bubble.
QVariantList toVariantList(const QList<Chip> &chips);

} // namespace MessageStatChips
