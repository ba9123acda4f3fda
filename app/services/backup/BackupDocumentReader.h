#pragma once

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Reads a backup document as it streams instead of as one tree: a chat store
// of 100 MB is millions of values, and building and freeing them all at once
// churns the allocator enough to hold up the UI thread. The rows of the
// chat tables go one at a time to `row`; the memory rows and personas, small,
// are kept whole. Nesting is capped as everywhere outside input is read, and
// what is held at once is capped too: one value, one row, the kept lists.
class BackupDocumentReader
{
public:
    using json = nlohmann::ordered_json;
    using RowSink = std::function<void(const std::string &table, const json &row)>;
    using TableCheck = std::function<bool(const std::string &key)>;
    // Called with format_version as soon as it is read, so a caller can refuse
    // a newer document before its rows; may throw.
    using VersionSink = std::function<void(qint64 version)>;
    // Fills up to `capacity` bytes and gives how many; 0 at the end.
    using Source = std::function<qsizetype(char *buffer, qsizetype capacity)>;

    // Far above any text the app stores in one column, far below what would
    // strain a desktop's memory when held a few times over.
    static constexpr qint64 kMaxValueBytes = 64LL * 1024 * 1024;
    // One row with all its values, and each kept list, by the memory it takes
    // as a tree (its texts, and a few dozen bytes per value).
    static constexpr qint64 kMaxHeldBytes = 64LL * 1024 * 1024;
    // Keys of one object that is kept (a row, a value inside one, a memory
    // row, a persona): the app's have a few dozen, and an ordered object
    // finds a key by walking its keys, so countless ones would take for ever.
    static constexpr int kMaxObjectKeys = 1000;
    // The caps a read applies (tests read with smaller ones).
    struct Limits {
        qint64 maxValueBytes = kMaxValueBytes;
        qint64 maxHeldBytes = kMaxHeldBytes;
        int maxObjectKeys = kMaxObjectKeys;
    };
    // The user's sentences for the caps, each after "Backup is too large to
    // restore on this device".
    static const char *const kValueTooLarge;
    static const char *const kRowTooLarge;
    static const char *const kKeptTooLarge;
    static const char *const kObjectTooWide;

    // The document's format_version (1 when it has none) without building
    // anything; throws std::runtime_error when it is no JSON object or not
    // an integer.
    static qint64 formatVersion(std::string_view text);

    // Every row of the keys `isTable` names goes to `row`; a table that is
    // not a list, or a row that is not a map, throws std::invalid_argument.
    struct Kept {
        json memoryItems;
        json systemPrompts;
        std::optional<qint64> formatVersion;
    };
    static Kept read(std::string_view text, const TableCheck &isTable, const RowSink &row,
                     const VersionSink &version = {});
    static Kept read(std::string_view text, const TableCheck &isTable, const RowSink &row, const VersionSink &version,
                     const Limits &limits);
    // The same, pulled from `source` a piece at a time, so only what is held
    // is in memory; a value (a text, a number) past the value cap is refused
    // while it is still being read.
    static Kept read(const Source &source, const TableCheck &isTable, const RowSink &row,
                     const VersionSink &version = {});
    static Kept read(const Source &source, const TableCheck &isTable, const RowSink &row, const VersionSink &version,
                     const Limits &limits);
};
