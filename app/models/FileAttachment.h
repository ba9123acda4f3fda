#pragma once

#include "models/FileAttachmentType.h"
#include "utils/Timestamp.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// A document attached to a message, with the text taken out of it for the model.
struct FileAttachment {
    QString id{};
    QString fileName{};
    QString filePath{}; // on the machine where it was attached
    FileAttachmentType type = FileAttachmentType::text;
    qint64 fileSize = 0; // bytes
    std::optional<QString> extractedText{};
    Timestamp createdAt{};

    // "Markdown", "Spreadsheet", "CSV", "PDF", ... by extension, else by type:
    // the English name the model and the exports read.
    QString typeDisplayName() const;
    // The same name as the screens show it: a format's name as it is, a kind's
    // ("Text File", "Image", …) in the current language.
    QString shownTypeName() const;
    // The English name of a kind ("Text File" for text).
    static QString kindName(FileAttachmentType type);
    // "1023 B", "1.0 KB", "1.0 MB".
    QString fileSizeDisplay() const;
    // The extension upper-cased ("PDF") when it has 1 to 5 characters, else by type.
    QString extensionLabel() const;

    nlohmann::ordered_json toJson() const;
    static FileAttachment fromJson(const nlohmann::ordered_json &json);

    bool operator==(const FileAttachment &) const = default;

private:
    // From the last dot of the last path segment on ("" when none, or when that
    // dot starts the segment).
    QString extension() const;
};
