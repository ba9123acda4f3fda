#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

class SqliteDatabase;

// Writes a backup document as it is read from the chat store instead of as
// one tree: the tree of a 100 MB store takes several times its size, twice
// over while the document is assembled and dumped. Each row is encoded and
// compressed as it comes; only the gzip bytes are kept. The text is the one
// the tree would dump, key for key.
class BackupDocumentWriter
{
public:
    using json = nlohmann::ordered_json;

    struct Written {
        QByteArray gzip;
        qsizetype conversationCount = 0;
        qsizetype messageCount = 0;
        qsizetype folderCount = 0;
        qsizetype memoryItemCount = 0;
    };

    // The three chat tables of `db` (every row, keyed by column name, values
    // as stored, read in one transaction), then the memory rows and the
    // personas' records, under the document's header fields.
    static Written write(SqliteDatabase &db, const json &header, const json &memoryItems, const json &systemPrompts,
                         int level = 6);
};
