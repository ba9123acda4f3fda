#include "services/backup/BackupDocumentWriter.h"

#include "services/backup/BackupCrypto.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"
#include "services/storage/SqliteTransaction.h"

#include <sqlite3.h>

#include <array>
#include <string>
#include <vector>

namespace
{

using json = nlohmann::ordered_json;

// The tables in the document's order, each under its own key.
constexpr std::array<const char *, 3> kBackupTables = {"conversations", "messages", "folders"};

// A column as the store's export gives it: numbers as numbers, everything
// else as its text.
json backupColumnValue(const SqliteStatement &row, int column)
{
    switch (row.columnType(column)) {
    case SQLITE_NULL:
        return nullptr;
    case SQLITE_INTEGER:
        return row.int64(column);
    case SQLITE_FLOAT:
        return row.real(column);
    default:
        return row.utf8(column).toStdString();
    }
}

// `"key":` as the tree's dump writes a member name.
std::string backupMemberName(const char *key)
{
    return json(key).dump() + ':';
}

qsizetype writeBackupTable(SqliteDatabase &db, const char *table, BackupCrypto::GzipWriter &out)
{
    const std::unique_ptr<SqliteStatement> rows = db.prepare(QByteArray("SELECT * FROM ") + table);
    std::vector<std::string> names;
    for (int i = 0; i < rows->columnCount(); ++i)
        names.push_back(rows->columnName(i).toStdString());
    qsizetype count = 0;
    out.append("[", 1);
    while (rows->step()) {
        json row = json::object();
        for (int i = 0; i < int(names.size()); ++i)
            row[names[std::size_t(i)]] = backupColumnValue(*rows, i);
        if (count++ > 0) out.append(",", 1);
        out.append(row.dump());
    }
    out.append("]", 1);
    return count;
}

} // namespace

BackupDocumentWriter::Written BackupDocumentWriter::write(SqliteDatabase &db, const json &header,
                                                          const json &memoryItems, const json &systemPrompts, int level)
{
    Written written;
    BackupCrypto::GzipWriter out(level);
    // The header's members, then the lists after them in the same object.
    std::string head = header.is_object() ? header.dump() : std::string("{}");
    head.pop_back();
    out.append(head);
    bool first = head.size() == 1;
    const auto member = [&out, &first](const char *key) {
        if (!first) out.append(",", 1);
        first = false;
        out.append(backupMemberName(key));
    };
    {
        // One read transaction: a chat saved between the tables cannot make
        // them disagree.
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Deferred);
        std::array<qsizetype, 3> counts{};
        for (std::size_t i = 0; i < kBackupTables.size(); ++i) {
            member(kBackupTables[i]);
            counts[i] = writeBackupTable(db, kBackupTables[i], out);
        }
        transaction.commit();
        written.conversationCount = counts[0];
        written.messageCount = counts[1];
        written.folderCount = counts[2];
    }
    const json memory = memoryItems.is_array() ? memoryItems : json::array();
    written.memoryItemCount = qsizetype(memory.size());
    member("memory_items");
    out.append(memory.dump());
    member("system_prompts");
    out.append(systemPrompts.is_array() ? systemPrompts.dump() : std::string("[]"));
    out.append("}", 1);
    written.gzip = out.finish();
    return written;
}
