#pragma once

#include "models/FileAttachment.h"
#include "models/FileAttachmentType.h"

#include <QColor>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

struct ChatMessage;

// What a message's attachment chips show and what their gestures do. Pure; no state.
class FileAttachmentChips
{
public:
    FileAttachmentChips() = delete;

    static QColor kindColor(FileAttachmentType type);
    // AppIcon name of the kind's mark.
    static QString kindIcon(FileAttachmentType type);
    // The tile's label: the extension ("DOCX") or the kind's ("TXT").
    static QString _typeShortLabel(const FileAttachment &attachment) { return attachment.extensionLabel(); }

    // "open", "preview" or "" (nothing): a PDF opens on tap and previews on
    // long press; other kinds preview on tap and ignore a long press.
    static QString tapAction(FileAttachmentType type);
    static QString longPressAction(FileAttachmentType type);

    // {id, fileName, kind, color, icon, shortLabel, detail} for the bubble.
    static QVariantMap toVariant(const FileAttachment &attachment);
    static QVariantList forMessage(const ChatMessage &message);
};
