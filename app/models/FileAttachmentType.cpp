/*
 * Maps attachment kinds to their stored names and back through one table, so both directions
 * agree.
 */
#include "FileAttachmentType.h"

namespace
{

// Every enum value needs a row, or looking up its name reaches Q_UNREACHABLE. Changing a text here
// makes data saved under the old name unreadable.
constexpr std::pair<FileAttachmentType, const char16_t *> kNames[] = {
    {FileAttachmentType::text, u"text"},
    {FileAttachmentType::csv, u"csv"},
    {FileAttachmentType::pdf, u"pdf"},
    {FileAttachmentType::image, u"image"},
};

} // namespace

QString fileAttachmentTypeName(FileAttachmentType type)
{
    for (const auto &[value, name] : kNames) {
        if (value == type) return QString::fromUtf16(name);
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<FileAttachmentType> fileAttachmentTypeFromName(QStringView name)
{
    for (const auto &[value, text] : kNames) {
        if (name == QStringView(text)) return value;
    }
    return std::nullopt;
}

QString toString(FileAttachmentType type)
{
    return QStringLiteral("FileAttachmentType.") + fileAttachmentTypeName(type);
}
