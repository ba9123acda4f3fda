#pragma once

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

// Reads a backup document as it streams instead of as one tree: a chat store
// of 100 MB is millions of values, and building and freeing them all at once
// churns the allocator enough to hold up the UI thread. The rows of the
// chat tables go one at a time to `row`; the memory rows and personas, small,
// are kept whole. Nesting is capped as everywhere outside input is read.
class BackupDocumentReader
{
public:
    using json = nlohmann::ordered_json;
    using RowSink = std::function<void(const std::string &table, const json &row)>;
    using TableCheck = std::function<bool(const std::string &key)>;

    // The document's format_version (1 when it has none) without building
    // anything; throws std::runtime_error when it is no JSON object or not
    // an integer.
    static qint64 formatVersion(std::string_view text);

    // Every row of the keys `isTable` names goes to `row`; a table that is
    // not a list, or a row that is not a map, throws std::invalid_argument.
    struct Kept {
        json memoryItems;
        json systemPrompts;
    };
    static Kept read(std::string_view text, const TableCheck &isTable, const RowSink &row);
};
