#pragma once

#include "models/GeneratedImageLibraryItem.h"

#include <QList>
#include <QString>

#include <optional>

struct ChatMessage;

// The library items of one message: each non-blank generated image path of the
// message, then of each alternative in order. An alternative's items carry the
// main message's id and its own time, prompt and info (the main message's when
// it has none). Never fails.
QList<GeneratedImageLibraryItem> libraryItemsFromMessage(const QString &conversationId,
                                                         const std::optional<QString> &conversationTitle,
                                                         const ChatMessage &message);
