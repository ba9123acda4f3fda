// A backup document as a restore reads it: pulled a few bytes at a time while
// it inflates (the first byte seeds the piece sizes), it reads exactly as the
// whole text does: the same rows in the same order, the same kept lists and
// version, or a refusal in both. Nothing escapes but the reader's refusals.

#include "services/backup/BackupDocumentReader.h"
#include "support/FuzzSupport.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{

using json = nlohmann::ordered_json;

struct BackupRead {
    std::vector<std::pair<std::string, json>> rows;
    std::optional<BackupDocumentReader::Kept> kept;
};

template <typename Read> BackupRead readBackupDocument(Read read)
{
    BackupRead out;
    const BackupDocumentReader::TableCheck isTable = [](const std::string &key) {
        return key == "conversations" || key == "messages" || key == "folders";
    };
    const BackupDocumentReader::RowSink sink = [&out](const std::string &table, const json &row) {
        if (!row.is_object()) __builtin_trap();
        out.rows.emplace_back(table, row);
    };
    try {
        out.kept = read(isTable, sink);
    } catch (const std::runtime_error &) {
    } catch (const std::invalid_argument &) {
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) return 0;
    const std::string_view text = Fuzz::view(data + 1, size - 1);
    const BackupRead whole = readBackupDocument(
        [&](const auto &isTable, const auto &sink) { return BackupDocumentReader::read(text, isTable, sink); });
    std::uint32_t state = data[0] * 2654435761u + 1u;
    std::size_t at = 0;
    const BackupDocumentReader::Source source = [&](char *buffer, qsizetype capacity) {
        state = state * 1664525u + 1013904223u;
        const std::size_t piece =
            std::min({std::size_t((state >> 24) % 64 + 1), std::size_t(capacity), text.size() - at});
        std::memcpy(buffer, text.data() + at, piece);
        at += piece;
        return qsizetype(piece);
    };
    const BackupRead pulled = readBackupDocument(
        [&](const auto &isTable, const auto &sink) { return BackupDocumentReader::read(source, isTable, sink); });
    if (whole.kept.has_value() != pulled.kept.has_value()) __builtin_trap();
    if (!whole.kept) return 0;
    if (whole.rows != pulled.rows) __builtin_trap();
    if (whole.kept->memoryItems != pulled.kept->memoryItems) __builtin_trap();
    if (whole.kept->systemPrompts != pulled.kept->systemPrompts) __builtin_trap();
    if (whole.kept->formatVersion != pulled.kept->formatVersion) __builtin_trap();
    return 0;
}
