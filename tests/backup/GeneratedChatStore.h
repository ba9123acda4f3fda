#pragma once

// A chat store of a chosen size, made inside SQLite in one transaction (a few
// seconds for 100 MB), with every kind of value the tables hold: texts with
// non-ASCII characters, nulls, integers, reals and JSON texts, each as the
// app reads it (a restore refuses rows it cannot read); plus memory
// rows and personas to go with it. Also a row-for-row reading of the three
// tables for comparing two stores.

#include "models/SystemPrompt.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"
#include "services/storage/SqliteTransaction.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace GeneratedChatStore
{

constexpr int kMessagesPerConversation = 100;
constexpr int kFolders = 7;

// Words as replies repeat them, so the text compresses as chats do.
inline QString vocabularyText()
{
    static const QString text = [] {
        const QStringList words =
            QStringLiteral("the model answers with a short list of steps and then explains why each one matters for "
                           "your project code function return value error message retry network server token "
                           "context window memory persona summary table example result because however therefore "
                           "install configure run test build deploy café naïve 東京 😀 — “quoted” line")
                .split(QLatin1Char(' '));
        QString out;
        quint32 state = 42;
        for (int i = 0; out.size() < 8192; ++i) {
            state = state * 1664525u + 1013904223u;
            out += words.at(int((state >> 8) % quint32(words.size())));
            out += i % 17 == 16 ? QStringLiteral(".\n") : QStringLiteral(" ");
        }
        return out;
    }();
    return text;
}

// Fills the (empty, schema-made) chat store with about `targetBytes` of rows.
inline void fill(SqliteDatabase &db, qint64 targetBytes)
{
    // About 420 bytes of content and 120 of other columns a message.
    const qint64 conversations = std::max<qint64>(1, targetBytes / (kMessagesPerConversation * 540));
    const qint64 messages = conversations * kMessagesPerConversation;
    SqliteTransaction transaction(db);
    auto folders = db.prepare(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1) "
        "INSERT INTO folders (id, name, color, created_at, updated_at, conversation_ids, sort_order) "
        "SELECT 'f' || i, 'Folder ' || i || ' ✓', CASE WHEN i % 2 = 0 THEN '#FF8800' END, 1700000000000 + i, "
        "1700000000500 + i, '[]', i FROM n");
    folders->bind(1, qint64(kFolders));
    folders->run();
    auto conversationRows = db.prepare(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1) "
        "INSERT INTO conversations (id, title, created_at, updated_at, message_ids, settings, folder_id, "
        "last_response_id, parent_conversation_id) "
        "SELECT 'c' || i, 'Chat ' || i || ' über ' || substr(?2, 1 + (i * 31) % 4000, 40), 1700000000000 + i * 1000, "
        "1700000000000 + i * 1000 + 999, '[]', '{\"temperature\":0.7,\"maxTokens\":' || (i % 4096) || '}', "
        "CASE WHEN i % 3 = 0 THEN 'f' || (i % ?3) END, CASE WHEN i % 4 = 1 THEN 'resp_' || i END, "
        "CASE WHEN i % 50 = 7 THEN 'c' || (i - 1) END FROM n");
    conversationRows->bind(1, conversations);
    conversationRows->bind(2, vocabularyText());
    conversationRows->bind(3, qint64(kFolders));
    conversationRows->run();
    auto messageRows =
        db.prepare("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1) "
                   "INSERT INTO messages (id, content, role, timestamp, model, stats, usage, image_urls, alternatives, "
                   "alternative_index, conversation_id) "
                   "SELECT 'm' || i, substr(?2, 1 + (i * 7919) % 7000, CASE WHEN i % 2 = 1 THEN 700 ELSE 140 END), "
                   "CASE WHEN i % 2 = 1 THEN 'assistant' ELSE 'user' END, 1700000000000 + i, "
                   "CASE WHEN i % 2 = 1 THEN 'qwen2.5-7b-instruct' END, "
                   "CASE WHEN i % 2 = 1 THEN '{\"tokensPerSecond\":' || ((i % 900) / 10.0) || '}' END, "
                   "CASE WHEN i % 10 = 3 THEN '{\"prompt_tokens\":' || (i % 3000) || ',\"completion_tokens\":' || "
                   "(i % 700) || ',\"total_tokens\":' || (i % 3000 + i % 700) || '}' END, "
                   "CASE WHEN i % 97 = 5 THEN '[\"https://example.invalid/' || i || '.png\"]' END, "
                   "CASE WHEN i % 41 = 9 THEN '[{\"id\":\"a' || i || '\",\"content\":\"an earlier reply\",' || "
                   "'\"role\":\"assistant\",\"timestamp\":\"2023-11-14T22:13:20.000\"}]' END, "
                   "CASE WHEN i % 41 = 9 THEN 1 END, 'c' || (i / ?3) FROM n");
    messageRows->bind(1, messages);
    messageRows->bind(2, vocabularyText());
    messageRows->bind(3, qint64(kMessagesPerConversation));
    messageRows->run();
    // One real (floating) value where the schema holds numbers, as older
    // stores do.
    db.exec("UPDATE messages SET timestamp = timestamp + 0.5 WHERE id = 'm1'");
    transaction.commit();
}

// Memory rows as the memory store exports them.
inline nlohmann::ordered_json memoryRows(int count)
{
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (int i = 0; i < count; ++i) {
        rows.push_back(
            {{"content",
              QStringLiteral("Remembers fact %1: %2").arg(i).arg(vocabularyText().mid(i % 500, 60)).toStdString()},
             {"category", i % 3 == 0 ? "preference" : "general"},
             {"created_at", qint64(1700000000000LL + i)},
             {"updated_at", qint64(1700000001000LL + i)}});
    }
    return rows;
}

inline QList<SystemPrompt> personas(int count)
{
    QList<SystemPrompt> list;
    for (int i = 0; i < count; ++i) {
        SystemPrompt persona;
        persona.id = QStringLiteral("persona-%1").arg(i);
        persona.name = QStringLiteral("Persona %1 ✨").arg(i);
        persona.content = QStringLiteral("You are persona %1. ").arg(i) + vocabularyText().mid(i * 13, 300);
        list.append(persona);
    }
    return list;
}

// Every row of the table ordered by id, each as one byte string of typed
// values, so two stores compare row for row (types included).
inline QList<QByteArray> rows(SqliteDatabase &db, const char *table)
{
    QList<QByteArray> out;
    auto statement = db.prepare(QByteArray("SELECT * FROM ") + table + " ORDER BY id");
    while (statement->step()) {
        QByteArray row;
        for (int c = 0; c < statement->columnCount(); ++c) {
            const int type = statement->columnType(c);
            row += char('0' + type);
            switch (type) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                row += QByteArray::number(statement->int64(c));
                break;
            case SQLITE_FLOAT:
                row += QByteArray::number(statement->real(c), 'g', 17);
                break;
            default:
                row += statement->utf8(c);
                break;
            }
            row += '\x1f';
        }
        out.append(row);
    }
    return out;
}

} // namespace GeneratedChatStore
