/*
 * Derives type names, a size text and a short label from an attachment's name, type and size, and
 * converts the attachment to and from JSON. Names and labels try the file extension first and fall
 * back to the type. The English and the translated name share the same lookups, so they differ
 * only where the kind, not a format, names the file.
 */
#include "FileAttachment.h"

#include "l10n/L10nText.h"
#include "utils/JsonSupport.h"

// "docs/a.tar.gz" gives ".gz". A name like ".env" has its only dot at position 0 and gives an
// empty string, as does a name with no dot.
QString FileAttachment::extension() const
{
    const QStringView segment = QStringView(fileName).mid(fileName.lastIndexOf(u'/') + 1);
    const qsizetype dot = segment.lastIndexOf(u'.');
    if (dot <= 0) return {};
    return segment.mid(dot).toString();
}

namespace
{

// A kind's English name (for the model and the exports) and the key of the name shown.
struct KindName {
    const char *english;
    const char *key;
};

// A value outside the enum falls past the switch and gets empty strings rather than null pointers,
// so callers can use both fields unchecked.
KindName kindNameOf(FileAttachmentType type)
{
    switch (type) {
    case FileAttachmentType::text:
        return {"Text File", "attachmentTypeTextFile"};
    case FileAttachmentType::csv:
        return {"Spreadsheet", "attachmentTypeSpreadsheet"};
    case FileAttachmentType::pdf:
        return {"PDF File", "attachmentTypePdfFile"};
    case FileAttachmentType::image:
        return {"Image", "attachmentTypeImage"};
    }
    return {"", ""};
}

// A format's name by extension ("Markdown", "CSV", …); empty when the kind names it.
QString formatName(const QString &ext, FileAttachmentType *kind)
{
    if (ext == u".md" || ext == u".markdown") return QStringLiteral("Markdown");
    // Workbooks have no format name of their own, so the kind is switched and the file reads as
    // "Spreadsheet" even if its stored type is text. Comparisons are exact, so callers must pass
    // the extension in lower case.
    if (ext == u".xlsx" || ext == u".ods") *kind = FileAttachmentType::csv;
    if (ext == u".csv") return QStringLiteral("CSV");
    if (ext == u".tsv") return QStringLiteral("TSV");
    if (ext == u".pdf") return QStringLiteral("PDF");
    if (ext == u".json" || ext == u".jsonl") return QStringLiteral("JSON");
    if (ext == u".yaml" || ext == u".yml") return QStringLiteral("YAML");
    return {};
}

} // namespace

QString FileAttachment::kindName(FileAttachmentType type)
{
    return QString::fromLatin1(kindNameOf(type).english);
}

QString FileAttachment::typeDisplayName() const
{
    FileAttachmentType kind = type;
    const QString format = formatName(extension().toLower(), &kind);
    return format.isEmpty() ? kindName(kind) : format;
}

QString FileAttachment::shownTypeName() const
{
    FileAttachmentType kind = type;
    const QString format = formatName(extension().toLower(), &kind);
    return format.isEmpty() ? l10nText(kindNameOf(kind).key) : format;
}

QString FileAttachment::fileSizeDisplay() const
{
    // Units are steps of 1024: 1536 bytes give "1.5 KB". QString::number ignores the locale, so
    // the decimal sign is always a point.
    if (fileSize < 1024) return QString::number(fileSize) + QStringLiteral(" B");
    if (fileSize < 1048576) return QString::number(double(fileSize) / 1024, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(fileSize) / 1048576, 'f', 1) + QStringLiteral(" MB");
}

QString FileAttachment::extensionLabel() const
{
    const QString ext = extension();
    // The size includes the dot, so 2 to 6 means 1 to 5 characters: ".jsonl" gives "JSONL", while
    // ".markdown" is too long and the type decides.
    if (ext.size() >= 2 && ext.size() <= 6) return ext.mid(1).toUpper();
    switch (type) {
    case FileAttachmentType::text:
        return QStringLiteral("TXT");
    case FileAttachmentType::csv:
        return QStringLiteral("CSV");
    case FileAttachmentType::pdf:
        return QStringLiteral("PDF");
    case FileAttachmentType::image:
        return QStringLiteral("IMG");
    }
    return {};
}

nlohmann::ordered_json FileAttachment::toJson() const
{
    Json::Value json = Json::Value::object();
    json["id"] = Json::fromQString(id);
    json["fileName"] = Json::fromQString(fileName);
    json["filePath"] = Json::fromQString(filePath);
    json["type"] = Json::fromQString(fileAttachmentTypeName(type));
    json["fileSize"] = fileSize;
    // The key is written even when there is no text.
    json["extractedText"] = Json::fromOptional(extractedText);
    json["createdAt"] = Json::fromDateTime(createdAt);
    return json;
}

namespace
{

FileAttachmentType readType(const Json::Value &json)
{
    const QString name = Json::string(json, "type");
    const std::optional<FileAttachmentType> type = fileAttachmentTypeFromName(name);
    // Json::fail must not return, because the optional is dereferenced right after it.
    if (!type)
        Json::fail("type", "unsupported attachment type \"" + name.toStdString() +
                               "\"; supported: \"text\", \"csv\", \"pdf\", \"image\"");
    return *type;
}

} // namespace

FileAttachment FileAttachment::fromJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "File attachment");
    // Designated initializers must stay in the member order of the struct, so a new field goes in
    // the same place in both.
    return FileAttachment{
        .id = Json::string(json, "id"),
        .fileName = Json::string(json, "fileName"),
        .filePath = Json::string(json, "filePath"),
        .type = readType(json),
        .fileSize = Json::int64(json, "fileSize"),
        .extractedText = Json::optString(json, "extractedText"),
        .createdAt = Json::dateTime(json, "createdAt"),
    };
}
