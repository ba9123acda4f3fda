// Private copies of attached documents: when the last message that names a
// copy is deleted, the copy goes too. Only files inside the documents folder's
// "attachments" folder are ever removed; a path from sync or an import that
// points anywhere else is left alone.
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"

#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

QStringList DatabaseService::_attachmentCopiesOfRow(const std::optional<QString> &fileAttachmentsText)
{
    QStringList paths;
    if (!fileAttachmentsText || fileAttachmentsText->isEmpty()) return paths;
    const nlohmann::json parsed = nlohmann::json::parse(fileAttachmentsText->toStdString(), nullptr, false);
    if (!parsed.is_array()) return paths;
    for (const nlohmann::json &file : parsed) {
        if (!file.is_object()) continue;
        if (const auto path = file.find("filePath"); path != file.end() && path->is_string()) {
            paths.append(QString::fromStdString(path->get<std::string>()));
        }
    }
    paths.removeAll(QString());
    paths.removeDuplicates();
    return paths;
}

void DatabaseService::_removeUnreferencedAttachmentCopies(SqliteDatabase &db, const QStringList &paths)
{
    if (paths.isEmpty()) return;
    const QString folder = QFileInfo(AppPaths::documentsDir() + QStringLiteral("/attachments")).canonicalFilePath();
    if (folder.isEmpty()) return;
    SqliteStatement &named = db.statement("SELECT 1 FROM messages WHERE instr(file_attachments, ?1) > 0 LIMIT 1");
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // A link is not followed: only a plain file directly in the folder goes.
        if (info.isSymLink() || !info.isFile() || info.canonicalPath() != folder) continue;
        // Rows keep the path as a JSON string; look for that exact form.
        named.reset();
        named.bind(1, QString::fromStdString(nlohmann::json(path.toStdString()).dump()));
        const bool stillNamed = named.step();
        named.reset();
        if (!stillNamed) QFile::remove(info.absoluteFilePath());
    }
}
