/*
 * Flattens the generated images of a message and its alternatives into library items. One helper
 * does the work for both, taking the message that holds the images and the message that owns the
 * items, which are the same for the main message.
 */
#include "models/GeneratedImageLibrary.h"

#include "models/ChatMessage.h"

namespace
{

// Paths and time come from source, the id from owner. Prompt and info fall back to owner one by
// one, so an alternative may combine its own prompt with the main message's info.
void appendItems(QList<GeneratedImageLibraryItem> &items, const ChatMessage &source, const ChatMessage &owner,
                 const QString &conversationId, const std::optional<QString> &conversationTitle)
{
    for (const QString &path : source.allGeneratedImagePaths()) {
        // Trimming is only for the blank test; the path is kept exactly as stored.
        if (path.trimmed().isEmpty()) continue;
        items.append(GeneratedImageLibraryItem{
            .path = path,
            .messageId = owner.id,
            .conversationId = conversationId,
            .conversationTitle = conversationTitle,
            .createdAt = source.timestamp,
            .prompt = source.imagePrompt ? source.imagePrompt : owner.imagePrompt,
            .info = source.generatedImageInfo ? source.generatedImageInfo : owner.generatedImageInfo,
        });
    }
}

} // namespace

QList<GeneratedImageLibraryItem> libraryItemsFromMessage(const QString &conversationId,
                                                         const std::optional<QString> &conversationTitle,
                                                         const ChatMessage &message)
{
    QList<GeneratedImageLibraryItem> items;
    appendItems(items, message, message, conversationId, conversationTitle);
    // Goes one level deep: alternatives of an alternative are not visited.
    if (message.alternatives) {
        for (const ChatMessage &alternative : *message.alternatives)
            appendItems(items, alternative, message, conversationId, conversationTitle);
    }
    return items;
}
