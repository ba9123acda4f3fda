#pragma once

// Row forms shared by the DatabaseService source files. Internal to storage.

#include <QString>
#include <QStringList>

#include <optional>

struct ChatConversation;
struct ChatFolder;
struct ChatMessage;
class SqliteStatement;

namespace DatabaseRows
{

// The message columns in the order every message SELECT lists them.
extern const char *const kMessageColumns;
// Builds a message from a row selected with kMessageColumns starting at column
// `first`. Throws JsonFormatError when a JSON column cannot be read (only
// generated_image_paths is read tolerantly).
ChatMessage messageFromRow(const SqliteStatement &row, int first = 0);

extern const char *const kConversationColumns;
ChatConversation conversationFromRow(const SqliteStatement &row);
extern const char *const kFolderColumns;
ChatFolder folderFromRow(const SqliteStatement &row);

// A JSON array of texts, or nothing when the text is not one.
std::optional<QStringList> decodeStringList(const QString &text);
QString encodeStringList(const QStringList &list);

// Deletes the files of the list that lie inside the app's generated images
// folder; any other path (synced or imported rows can hold anything) is left
// alone. Missing files and errors are skipped.
void removeGeneratedImageFiles(const QStringList &paths);

} // namespace DatabaseRows
