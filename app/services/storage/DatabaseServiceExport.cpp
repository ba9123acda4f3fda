// Whole-database export, import and clearing of DatabaseService.
#include "services/storage/DatabaseService.h"

#include "models/ChatConversation.h"
#include "models/ChatFolder.h"
#include "models/ChatMessage.h"
#include "services/storage/DatabaseRows.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"
#include "services/storage/SqliteTransaction.h"
#include "utils/NumberRange.h"

#include <QLoggingCategory>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <array>
#include <optional>
#include <stdexcept>

Q_DECLARE_LOGGING_CATEGORY(lcDatabase)

using OrderedJson = nlohmann::ordered_json;

namespace
{

struct TableSpec {
    const char *key;     // key of the export map
    const char *table;   // table name
    QStringList columns; // the columns of the current schema, the only ones imported
    QStringList whole;   // those of them that hold numbers; the others text
    const char *what;    // a row of it, as an error names it
};

const std::array<TableSpec, 3> &tables()
{
    static const std::array<TableSpec, 3> specs = {{
        {"conversations",
         "conversations",
         {"id", "title", "created_at", "updated_at", "message_ids", "settings", "folder_id", "last_response_id",
          "parent_conversation_id"},
         {"created_at", "updated_at"},
         "conversation"},
        {"messages",
         "messages",
         {"id",
          "content",
          "role",
          "timestamp",
          "model",
          "stats",
          "model_info",
          "runtime_info",
          "usage",
          "image_urls",
          "file_attachments",
          "response_id",
          "image_prompt",
          "generated_image_paths",
          "generated_image_info",
          "participant_id",
          "expression",
          "alternatives",
          "alternative_index",
          "conversation_id"},
         {"timestamp", "alternative_index"},
         "message"},
        {"folders",
         "folders",
         {"id", "name", "color", "created_at", "updated_at", "conversation_ids", "sort_order"},
         {"created_at", "updated_at", "sort_order"},
         "folder"},
    }};
    return specs;
}

OrderedJson columnValue(const SqliteStatement &row, int column)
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

void bindValue(SqliteStatement &stmt, int index, const OrderedJson &value)
{
    switch (value.type()) {
    case OrderedJson::value_t::null:
    case OrderedJson::value_t::discarded:
        stmt.bindNull(index);
        break;
    case OrderedJson::value_t::boolean:
        stmt.bind(index, qint64(value.get<bool>() ? 1 : 0));
        break;
    case OrderedJson::value_t::number_integer:
        stmt.bind(index, qint64(value.get<std::int64_t>()));
        break;
    case OrderedJson::value_t::number_unsigned:
        // Beyond SQLite's integers the value is kept as a real, as SQLite keeps
        // such a literal, rather than wrapped to a negative number.
        if (const std::optional<qint64> number = checkedInteger<qint64>(value.get<std::uint64_t>()))
            stmt.bind(index, *number);
        else
            stmt.bind(index, double(value.get<std::uint64_t>()));
        break;
    case OrderedJson::value_t::number_float:
        stmt.bind(index, value.get<double>());
        break;
    case OrderedJson::value_t::string: {
        // In place: a restore's large texts are not copied twice more on their way in.
        const std::string &text = value.get_ref<const std::string &>();
        stmt.bindUtf8InPlace(index, text.data(), qsizetype(text.size()));
        break;
    }
    default:
        // A structure where the column holds its JSON text.
        stmt.bindUtf8(index, QByteArray::fromStdString(value.dump()));
        break;
    }
}

void clearTables(SqliteDatabase &db)
{
    db.exec("DELETE FROM messages");
    db.exec("DELETE FROM conversations");
    db.exec("DELETE FROM folders");
    db.exec("DELETE FROM deleted_messages");
}

// Every imported row read back as the app reads it, inside the import's
// transaction: SQLite takes any text into any column, so a row the readers
// refuse (settings that are no object, ids that are no list, a time no date
// has) would otherwise replace every chat and then fail the chat list.
template <typename Read>
void checkRowsReadable(SqliteDatabase &db, const char *columns, const char *table, const char *what, Read read)
{
    const auto stmt = db.prepare(QByteArray("SELECT ") + columns + " FROM " + table);
    while (stmt->step()) {
        try {
            read(*stmt);
        } catch (const std::exception &error) {
            throw std::invalid_argument(std::string("A ") + what + " in the imported data cannot be read (" +
                                        stmt->utf8(0).toStdString() + "): " + error.what());
        }
    }
}

void checkImportReadable(SqliteDatabase &db)
{
    checkRowsReadable(db, DatabaseRows::kConversationColumns, "conversations", "conversation",
                      [](const SqliteStatement &row) { (void)DatabaseRows::conversationFromRow(row); });
    checkRowsReadable(db, DatabaseRows::kMessageColumns, "messages", "message",
                      [](const SqliteStatement &row) { (void)DatabaseRows::messageFromRow(row); });
    checkRowsReadable(db, DatabaseRows::kFolderColumns, "folders", "folder",
                      [](const SqliteStatement &row) { (void)DatabaseRows::folderFromRow(row); });
}

} // namespace

QCoro::Task<nlohmann::ordered_json> DatabaseService::exportAllData()
{
    SqliteDatabase &db = *co_await database();
    co_return exportTables(db);
}

nlohmann::ordered_json DatabaseService::exportTables(SqliteDatabase &db)
{
    OrderedJson result = OrderedJson::object();
    // One read transaction: a chat saving between the reads cannot make the
    // three lists disagree.
    SqliteTransaction transaction(db, SqliteTransaction::Mode::Deferred);
    for (const TableSpec &def : tables()) {
        const QByteArray sql = QByteArray("SELECT * FROM ") + def.table;
        auto stmt = db.prepare(sql);
        std::vector<std::string> names;
        for (int i = 0; i < stmt->columnCount(); ++i)
            names.push_back(stmt->columnName(i).toStdString());
        OrderedJson rows = OrderedJson::array();
        while (stmt->step()) {
            OrderedJson row = OrderedJson::object();
            for (int i = 0; i < int(names.size()); ++i)
                row[names[std::size_t(i)]] = columnValue(*stmt, i);
            rows.push_back(std::move(row));
        }
        result[def.key] = std::move(rows);
    }
    transaction.commit();
    return result;
}

std::unique_ptr<SqliteDatabase> DatabaseService::openWorkerConnection(const QString &path)
{
    auto db = std::make_unique<SqliteDatabase>(path);
    // As the shared connection: deleting a conversation takes its messages.
    db->exec("PRAGMA foreign_keys = ON");
    db->exec("PRAGMA synchronous = NORMAL");
    return db;
}

QCoro::Task<void> DatabaseService::clearAllData()
{
    SqliteDatabase &db = *co_await database();
    clearTables(db);
}

QCoro::Task<void> DatabaseService::importAllData(nlohmann::ordered_json data)
{
    SqliteDatabase &db = *co_await database();
    importTables(db, data);
}

namespace
{
// Inserts one row of an import with the columns it has of the table's known
// ones, reusing a statement per set of columns; gives how many values of
// unknown columns it dropped.
int insertImportRow(SqliteDatabase &db, const TableSpec &def, const OrderedJson &row,
                    QHash<QByteArray, std::shared_ptr<SqliteStatement>> &statements)
{
    quint64 mask = 0;
    std::vector<const OrderedJson *> values;
    QByteArray columns;
    QByteArray params;
    for (int c = 0; c < def.columns.size(); ++c) {
        auto value = row.find(def.columns[c].toStdString());
        if (value == row.end()) continue;
        // As the app writes them: numbers where it keeps numbers, text (or
        // the JSON text of a structure) elsewhere. SQLite would take a word
        // as a time and a number as a role, and the readers after it.
        const bool whole = def.whole.contains(def.columns[c]);
        const bool fits = value->is_null() ||
                          (whole ? value->is_number() : value->is_string() || value->is_object() || value->is_array());
        if (!fits) {
            const auto id = row.find("id");
            const std::string named = id != row.end() && id->is_string() ? id->get<std::string>() : std::string("?");
            throw std::invalid_argument(std::string("A ") + def.what + " in the imported data cannot be read (" +
                                        named + "): \"" + def.columns[c].toStdString() + "\" is " +
                                        (whole ? "not a number" : "not text"));
        }
        mask |= quint64(1) << c;
        values.push_back(&*value);
        if (!columns.isEmpty()) {
            columns += ", ";
            params += ", ";
        }
        columns += def.columns[c].toLatin1();
        params += '?' + QByteArray::number(qsizetype(values.size()));
    }
    std::shared_ptr<SqliteStatement> &stmt = statements[QByteArray(def.table) + ':' + QByteArray::number(mask)];
    if (!stmt) stmt = db.prepare(QByteArray("INSERT INTO ") + def.table + " (" + columns + ") VALUES (" + params + ")");
    stmt->reset();
    for (int i = 0; i < int(values.size()); ++i)
        bindValue(*stmt, i + 1, *values[std::size_t(i)]);
    stmt->run();
    return int(row.size() - values.size());
}

const TableSpec *importTableSpec(const std::string &key)
{
    for (const TableSpec &def : tables()) {
        if (key == def.key) return &def;
    }
    return nullptr;
}
} // namespace

DatabaseService::TableImport::TableImport(SqliteDatabase &db)
    : m_db(db), m_transaction(std::make_unique<SqliteTransaction>(db))
{
    clearTables(db);
}

DatabaseService::TableImport::~TableImport() = default;

bool DatabaseService::TableImport::isTable(const std::string &key)
{
    return importTableSpec(key) != nullptr;
}

void DatabaseService::TableImport::addRow(const std::string &key, const OrderedJson &row)
{
    const TableSpec *def = importTableSpec(key);
    if (!def) throw std::invalid_argument("\"" + key + "\" is not a table");
    if (!row.is_object()) throw std::invalid_argument("\"" + key + "\" holds a row that is not a map");
    m_droppedColumns += insertImportRow(m_db, *def, row, m_statements);
}

void DatabaseService::TableImport::commit()
{
    checkImportReadable(m_db);
    m_transaction->commit();
    if (m_droppedColumns > 0)
        qCWarning(lcDatabase) << "Import dropped" << m_droppedColumns << "values of unknown columns";
}

void DatabaseService::importTables(SqliteDatabase &db, const nlohmann::ordered_json &data)
{
    if (!data.is_object()) throw std::invalid_argument("the import is not a map");
    // Check the shape first, so a malformed map changes nothing.
    for (const TableSpec &def : tables()) {
        auto it = data.find(def.key);
        if (it == data.end() || it->is_null()) continue;
        if (!it->is_array()) throw std::invalid_argument(std::string("\"") + def.key + "\" is not a list");
        for (const OrderedJson &row : *it) {
            if (!row.is_object())
                throw std::invalid_argument(std::string("\"") + def.key + "\" holds a row that is not a map");
        }
    }

    SqliteTransaction transaction(db);
    clearTables(db);
    int droppedColumns = 0;
    for (const TableSpec &def : tables()) {
        auto it = data.find(def.key);
        if (it == data.end() || it->is_null()) continue;
        // One statement per distinct set of columns; names come from our own list.
        QHash<QByteArray, std::shared_ptr<SqliteStatement>> statements;
        for (const OrderedJson &row : *it) {
            droppedColumns += insertImportRow(db, def, row, statements);
        }
    }
    checkImportReadable(db);
    transaction.commit();
    if (droppedColumns > 0) qCWarning(lcDatabase) << "Import dropped" << droppedColumns << "values of unknown columns";
}
