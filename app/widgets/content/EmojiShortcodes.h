#pragma once

#include <QString>

namespace EmojiShortcodes
{

// The emoji for a short code written without its colons ("rocket"), or a null
// string. Lower-case names only: ":Rocket:" stays text.
QString lookup(QStringView name);

// Replaces every ":name:" with a known name by its emoji.
QString replaceAll(const QString &text);

} // namespace EmojiShortcodes
