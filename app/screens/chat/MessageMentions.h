#pragma once

#include <QString>

#include <optional>

// Completion of "@name" mentions of group-chat participants in the edit dialog.
namespace MessageMentions
{

// The word typed after an "@" right before the caret (possibly empty), or none.
// A negative caret gives none.
std::optional<QString> queryAt(const QString &text, int caret);

struct Completed {
    QString text;
    int caret = 0;
};
// Replaces the "@word" before the caret by "@" + name + " " and puts the caret
// after the blank; none for a negative caret or when no "@" precedes it.
std::optional<Completed> complete(const QString &text, int caret, const QString &name);

} // namespace MessageMentions
