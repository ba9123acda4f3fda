#pragma once

#include <QString>

#include <optional>

// Kind of an attached document. csv stands for every table document (.csv, .tsv,
// .xlsx, .ods), image for pictures, text for other text files.
enum class FileAttachmentType { text, csv, pdf, image };

// The name written in JSON and in the database: "text", "csv", "pdf", "image".
QString fileAttachmentTypeName(FileAttachmentType type);
// Nothing for a name outside the four (names are compared exactly).
std::optional<FileAttachmentType> fileAttachmentTypeFromName(QStringView name);
// Diagnostics only: "FileAttachmentType.pdf".
QString toString(FileAttachmentType type);
