/*
 * Turns a message's file attachments into maps that a chip can be drawn from and says which action
 * a tap or long press has. Colour, icon and actions depend only on the attachment's type. The
 * methods keep no state.
 */
#include "screens/chat/FileAttachmentChips.h"

#include "models/ChatMessage.h"

// Plain text leaves the switch and shares the final colour with any value not listed. The numbers
// are alpha, red, green and blue, all fully opaque.
QColor FileAttachmentChips::kindColor(FileAttachmentType type)
{
    switch (type) {
    case FileAttachmentType::csv:
        return QColor::fromRgba(0xFF4ADE80);
    case FileAttachmentType::pdf:
        return QColor::fromRgba(0xFFFF6B6B);
    case FileAttachmentType::image:
        return QColor::fromRgba(0xFFFBBF24);
    case FileAttachmentType::text:
        break;
    }
    return QColor::fromRgba(0xFF60A5FA);
}

// Groups the types just as kindColor() does, so a new type needs a case in both.
QString FileAttachmentChips::kindIcon(FileAttachmentType type)
{
    switch (type) {
    case FileAttachmentType::csv:
        return QStringLiteral("table_chart");
    case FileAttachmentType::pdf:
        return QStringLiteral("picture_as_pdf");
    case FileAttachmentType::image:
        return QStringLiteral("image");
    case FileAttachmentType::text:
        break;
    }
    return QStringLiteral("description");
}

// A PDF opens on a tap and has its preview on the long press instead; the other types preview on a
// tap.
QString FileAttachmentChips::tapAction(FileAttachmentType type)
{
    return type == FileAttachmentType::pdf ? QStringLiteral("open") : QStringLiteral("preview");
}

// An empty string means that the type has no long-press action.
QString FileAttachmentChips::longPressAction(FileAttachmentType type)
{
    return type == FileAttachmentType::pdf ? QStringLiteral("preview") : QString();
}

QVariantMap FileAttachmentChips::toVariant(const FileAttachment &attachment)
{
    return QVariantMap{
        {QStringLiteral("id"), QVariant(attachment.id)},
        {QStringLiteral("fileName"), QVariant(attachment.fileName)},
        {QStringLiteral("kind"), QVariant(fileAttachmentTypeName(attachment.type))},
        {QStringLiteral("color"), QVariant(kindColor(attachment.type))},
        {QStringLiteral("icon"), QVariant(kindIcon(attachment.type))},
        {QStringLiteral("shortLabel"), QVariant(_typeShortLabel(attachment))},
        {QStringLiteral("detail"),
         QVariant(QString(attachment.shownTypeName() + QStringLiteral(" · ") + attachment.fileSizeDisplay()))},
    };
}

QVariantList FileAttachmentChips::forMessage(const ChatMessage &message)
{
    QVariantList chips;
    // A message without an attachment list gives an empty result, the same as one whose list is
    // empty.
    if (!message.fileAttachments) return chips;
    for (const FileAttachment &attachment : *message.fileAttachments)
        chips.append(toVariant(attachment));
    return chips;
}
