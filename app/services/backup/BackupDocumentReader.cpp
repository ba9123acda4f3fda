/*
 * Reads a backup's JSON as a run of parser events, so the document never has to exist as one tree.
 * BackupSax follows the nesting depth and the current top-level key: a table's rows go to the
 * caller's sink one by one, memories and personas are built whole and returned, and the rest is
 * skipped. For a pulled source, PulledDocument feeds the parser and stops overlong values before
 * they are gathered. Sinks run during the parse, so rows may already have been handed on when a
 * later error is thrown.
 */
#include "services/backup/BackupDocumentReader.h"

#include "utils/JsonInput.h"

#include <istream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <streambuf>
#include <vector>

using json = nlohmann::ordered_json;

// The sizes in these four texts are plain words, while the bounds enforced come from the Limits
// passed in; a change to one needs the other.
const char *const BackupDocumentReader::kValueTooLarge =
    "Backup is too large to restore on this device: it holds a single value larger than 64 MB.";
const char *const BackupDocumentReader::kRowTooLarge =
    "Backup is too large to restore on this device: it holds a chat row larger than 64 MB.";
const char *const BackupDocumentReader::kKeptTooLarge =
    "Backup is too large to restore on this device: its memories or personas take more than 64 MB.";
const char *const BackupDocumentReader::kObjectTooWide =
    "Backup is too large to restore on this device: it holds an entry of more than 1000 fields.";

namespace
{

[[noreturn]] void refuseBackupDepth()
{
    throw std::runtime_error("JSON nests deeper than " + std::to_string(JsonInput::kMaxJsonDepth) + " levels");
}

// What one more value costs as a tree besides its text: the value itself and
// its slot in the enclosing list or map.
constexpr qint64 kHeldValueOverhead = 48;

// Events of the root object's values, each routed by its top-level key:
// skipped, kept whole (the memory rows and personas), or a table: a list of
// rows, each handed on once complete. A row's texts are taken over from the
// parser rather than copied; values nested inside a row are built as trees.
class BackupSax : public nlohmann::json_sax<json>
{
public:
    BackupSax(const BackupDocumentReader::TableCheck &isTable, const BackupDocumentReader::RowSink &row,
              const BackupDocumentReader::VersionSink &version, bool versionOnly,
              const BackupDocumentReader::Limits &limits)
        : m_isTable(isTable), m_row(row), m_version(version), m_versionOnly(versionOnly), m_limits(limits)
    {
    }

    BackupDocumentReader::Kept kept;

    // Values without children all go through scalar(), which decides by depth and mode. Texts take
    // shortcuts first, to avoid copies.
    bool null() override { return scalar(json(nullptr)); }
    bool boolean(bool value) override { return scalar(json(value)); }
    bool number_integer(number_integer_t value) override { return scalar(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(json(value)); }
    bool number_float(number_float_t value, const string_t &) override { return scalar(json(value)); }
    bool string(string_t &value) override
    {
        if (m_builder) {
            // Charged before the builder stores the text, so the limit stops the growth rather
            // than reporting it afterwards.
            hold(qint64(value.size()));
            return m_builder->string(value) && finishIfDone();
        }
        if (m_depth == 3 && m_mode == Mode::table) {
            hold(qint64(value.size()));
            // A key repeated within a row overwrites the earlier value, though both count towards
            // the row's size.
            m_rowValue[m_rowKey] = json(std::move(value));
            return true;
        }
        // Texts nobody keeps are not copied.
        if (m_depth >= 1 && m_mode == Mode::skip) return true;
        return scalar(json(std::move(value)));
    }
    bool binary(binary_t &) override { return scalar(json()); }

    bool start_object(std::size_t size) override
    {
        // Counted before the mode is looked at, so skipped parts are held to the same depth limit.
        if (++m_depth > JsonInput::kMaxJsonDepth) refuseBackupDepth();
        if (m_depth == 1) return true;
        if (m_builder) return buildObject([&] { return m_builder->start_object(size); });
        if (m_mode == Mode::skip) return true;
        // At depth 2 the object is itself the value of a top-level key, which suits a kept entry
        // but neither a version nor a table.
        if (m_depth == 2) {
            if (m_mode == Mode::version) refuseVersion();
            if (m_mode == Mode::table) refuseList();
            startBuilding(keptTarget(), true);
            return buildObject([&] { return m_builder->start_object(size); });
        }
        // No builder at depth 3 outside skip mode means a table row begins, so its size and key
        // counts start from zero.
        if (m_depth == 3) {
            m_rowValue = json::object();
            m_held = 0;
            m_rowKeys = 0;
            return true;
        }
        // A field of the row holds an object. The builder keeps a reference to this slot, which
        // stays put because no other field is added to the row until the builder is gone. The
        // row's running size goes on counting.
        startBuilding(&m_rowValue[m_rowKey], false);
        return buildObject([&] { return m_builder->start_object(size); });
    }
    bool key(string_t &value) override
    {
        if (m_builder) {
            hold(qint64(value.size()));
            // The last counter belongs to the innermost open object, which is the one this key is
            // in.
            if (!m_builtKeys.empty()) countKey(m_builtKeys.back());
            return m_builder->key(value);
        }
        // A top-level key sets the mode for everything up to the next one.
        if (m_depth == 1) {
            m_key = value;
            if (m_key == "format_version") {
                m_mode = Mode::version;
            } else if (m_versionOnly) {
                // Comes before the table check, so a version-only pass builds nothing and calls no
                // row sink.
                m_mode = Mode::skip;
            } else if (m_key == "memory_items" || m_key == "system_prompts") {
                // Tested before isTable is asked, so these two keys are never treated as tables.
                m_mode = Mode::kept;
            } else if (m_isTable && m_isTable(m_key)) {
                m_mode = Mode::table;
            } else {
                m_mode = Mode::skip;
            }
        } else if (m_depth == 3 && m_mode == Mode::table) {
            hold(qint64(value.size()));
            countKey(m_rowKeys);
            m_rowKey = std::move(value);
        }
        return true;
    }
    bool end_object() override
    {
        if (m_builder) {
            // Dropping the closed object's counter makes the enclosing object's count current
            // again.
            m_builtKeys.pop_back();
            return endContainer([&] { return m_builder->end_object(); });
        }
        // The row is complete and goes to the sink, an empty one included. A nested object closing
        // inside a row does not get here, since the builder branch has returned.
        if (m_depth == 3 && m_mode == Mode::table) {
            m_row(m_key, m_rowValue);
            m_rowValue = json();
        }
        --m_depth;
        return true;
    }
    bool start_array(std::size_t size) override
    {
        if (++m_depth > JsonInput::kMaxJsonDepth) refuseBackupDepth();
        if (m_depth == 1) throw std::runtime_error("The backup is not a JSON object.");
        if (m_builder) return buildContainer([&] { return m_builder->start_array(size); });
        if (m_mode == Mode::skip) return true;
        if (m_depth == 2) {
            if (m_mode == Mode::version) refuseVersion();
            // The table's list itself is not stored; its rows arrive as objects at depth 3.
            if (m_mode == Mode::table) return true;
            startBuilding(keptTarget(), true);
            return buildContainer([&] { return m_builder->start_array(size); });
        }
        // A list where a row belongs is refused; a list inside a row is at depth 4 and is built
        // below.
        if (m_depth == 3) refuseRow();
        startBuilding(&m_rowValue[m_rowKey], false);
        return buildContainer([&] { return m_builder->start_array(size); });
    }
    bool end_array() override
    {
        if (m_builder) return endContainer([&] { return m_builder->end_array(); });
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &error) override
    {
        // Thrown rather than reported by returning false, which is why the callers can ignore the
        // result of sax_parse.
        throw std::runtime_error("The backup is not valid JSON (at byte " + std::to_string(position) +
                                 "): " + error.what());
    }

private:
    enum class Mode { skip, version, kept, table };

    [[noreturn]] void refuseVersion() const { throw std::runtime_error("format_version is not an integer"); }
    [[noreturn]] void refuseList() const { throw std::invalid_argument("\"" + m_key + "\" is not a list"); }
    [[noreturn]] void refuseRow() const
    {
        throw std::invalid_argument("\"" + m_key + "\" holds a row that is not a map");
    }

    // Meant for Mode::kept alone: any key other than memory_items ends up at the personas.
    json *keptTarget() { return m_key == "memory_items" ? &kept.memoryItems : &kept.systemPrompts; }

    // A row, or a kept list, past what a restore holds at once.
    void hold(qint64 textBytes)
    {
        // Keys and values are charged separately. A field "id" with the text "abc" costs 2 + 48 +
        // 3 + 48 = 101 bytes; a total equal to the limit still passes.
        m_held += textBytes + kHeldValueOverhead;
        if (m_held > m_limits.maxHeldBytes)
            throw std::runtime_error(m_mode == Mode::table ? BackupDocumentReader::kRowTooLarge
                                                           : BackupDocumentReader::kKeptTooLarge);
    }

    void startBuilding(json *target, bool freshHold)
    {
        // A kept entry starts its own count, while a tree inside a row adds to what the row
        // already holds.
        if (freshHold) m_held = 0;
        m_builtKeys.clear();
        *target = json();
        // The builder writes through a reference to the target, so the target has to stay where it
        // is until the builder is reset.
        m_builder.emplace(*target, true);
        m_builtDepth = 0;
    }
    template <typename Step> bool buildContainer(Step step)
    {
        // The container is charged before it is created, so a long list of empty lists reaches the
        // limit too.
        hold(0);
        ++m_builtDepth;
        return step();
    }
    template <typename Step> bool buildObject(Step step)
    {
        // Objects get a key counter and lists do not. In {"a":[{"b":1}]} the key b therefore
        // counts for the inner object, and the outer one still stands at 1.
        m_builtKeys.push_back(0);
        return buildContainer(step);
    }
    void countKey(int &keys) const
    {
        // Repeated keys count as well. ordered_json finds a key by walking its entries, so without
        // a bound a very wide object would take quadratic time.
        if (++keys > m_limits.maxObjectKeys) throw std::runtime_error(BackupDocumentReader::kObjectTooWide);
    }
    template <typename Step> bool endContainer(Step step)
    {
        const bool ok = step();
        --m_builtDepth;
        // Both depths go down together: m_builtDepth tells when the tree is done, m_depth keeps
        // the place in the document.
        --m_depth;
        return ok && finishIfDone();
    }

    void setVersion(const json &value)
    {
        // This test is true for signed and unsigned numbers but not for floats, so 2.0 is refused.
        if (!value.is_number_integer()) refuseVersion();
        // An unsigned number past the signed range is simply newer than any.
        const qint64 version = value.is_number_unsigned() && value.get<number_unsigned_t>() >
                                                                 number_unsigned_t(std::numeric_limits<qint64>::max())
                                   ? std::numeric_limits<qint64>::max()
                                   : value.get<qint64>();
        kept.formatVersion = version;
        if (m_version) m_version(version);
    }

    // A value that is not a container.
    bool scalar(json value)
    {
        if (m_depth == 0) throw std::runtime_error("The backup is not a JSON object.");
        if (m_builder) {
            hold(0);
            bool ok = true;
            // The builder takes parser events, not values, so the value is turned back into the
            // event of its type. Unsigned is asked before integer, because is_number_integer() is
            // true for both.
            if (value.is_null())
                ok = m_builder->null();
            else if (value.is_boolean())
                ok = m_builder->boolean(value.get<bool>());
            else if (value.is_number_unsigned())
                ok = m_builder->number_unsigned(value.get<number_unsigned_t>());
            else if (value.is_number_integer())
                ok = m_builder->number_integer(value.get<number_integer_t>());
            else if (value.is_number_float())
                ok = m_builder->number_float(value.get<number_float_t>(), {});
            else if (value.is_string())
                ok = m_builder->string(value.get_ref<std::string &>());
            return ok && finishIfDone();
        }
        if (m_mode == Mode::skip) return true;
        if (m_depth == 1) {
            if (m_mode == Mode::version) setVersion(value);
            if (m_mode == Mode::kept) *keptTarget() = std::move(value);
            // A table given as null counts as having no rows; other plain values are refused.
            if (m_mode == Mode::table && !value.is_null()) refuseList();
            return true;
        }
        // Without a builder, depth 2 is the inside of a table's list, where a bare value cannot be
        // a row.
        if (m_depth == 2) refuseRow();
        hold(0);
        m_rowValue[m_rowKey] = std::move(value);
        return true;
    }

    // Once the value being built is complete, the builder goes.
    bool finishIfDone()
    {
        // Called after the builder's own method has returned, so it is not destroyed while
        // running. From here on events are handled as parts of the row or the root again.
        if (m_builtDepth == 0) m_builder.reset();
        return true;
    }

    // These are references, so what the caller passes must live until the parse is over.
    const BackupDocumentReader::TableCheck &m_isTable;
    const BackupDocumentReader::RowSink &m_row;
    const BackupDocumentReader::VersionSink &m_version;
    bool m_versionOnly;
    const BackupDocumentReader::Limits &m_limits;
    // 0 before the root, 1 inside it, 2 inside a table's list, 3 inside a row, and more for values
    // nested in a row.
    int m_depth = 0;
    int m_builtDepth = 0;
    Mode m_mode = Mode::skip;
    std::string m_key;
    std::string m_rowKey;
    json m_rowValue;
    qint64 m_held = 0;
    int m_rowKeys = 0;
    // Keys so far of each object being built, innermost last.
    std::vector<int> m_builtKeys;
    std::optional<nlohmann::detail::json_sax_dom_parser<json>> m_builder;
};

// The document pulled from its source a piece at a time. Each piece is
// scanned for the value it is in the middle of: the parser gathers a whole
// text or number before it hands it on, so an endless one is stopped here,
// while it is still being read.
class PulledDocument : public std::streambuf
{
public:
    PulledDocument(const BackupDocumentReader::Source &source, qint64 maxValueBytes)
        : m_source(source), m_maxValueBytes(maxValueBytes), m_buffer(256 * 1024)
    {
    }

protected:
    int_type underflow() override
    {
        const qsizetype got = m_source(m_buffer.data(), qsizetype(m_buffer.size()));
        // A source signals its end with 0; a negative count is taken the same way.
        if (got <= 0) return traits_type::eof();
        // Scanned before setg makes the piece visible, so the parser never sees a piece in which a
        // value went over the limit.
        scan(m_buffer.data(), got);
        setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + got);
        // The conversion keeps a 0xFF byte from looking like the end of the stream.
        return traits_type::to_int_type(*gptr());
    }

private:
    // The state lives in members because a text, or even an escape, can be split between two
    // pieces.
    void scan(const char *data, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i) {
            const char c = data[i];
            if (m_inText) {
                if (m_escaped) {
                    m_escaped = false;
                } else if (c == '\\') {
                    m_escaped = true;
                } else if (c == '"') {
                    m_inText = false;
                    m_run = 0;
                    continue;
                }
                ++m_run;
            } else if (c == '"') {
                m_inText = true;
                m_run = 0;
            } else if (c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == ' ' || c == '\n' ||
                       c == '\r' || c == '\t') {
                m_run = 0;
            } else {
                // Numbers and literals such as true count here, until a separator resets the run.
                ++m_run;
            }
            if (m_run > m_maxValueBytes) throw std::runtime_error(BackupDocumentReader::kValueTooLarge);
        }
    }

    const BackupDocumentReader::Source &m_source;
    qint64 m_maxValueBytes;
    std::vector<char> m_buffer;
    qint64 m_run = 0;
    bool m_inText = false;
    bool m_escaped = false;
};

} // namespace

qint64 BackupDocumentReader::formatVersion(std::string_view text)
{
    // Named variables rather than temporaries, because BackupSax keeps references to them through
    // the parse.
    const TableCheck none;
    const RowSink ignore;
    const VersionSink unseen;
    const Limits limits;
    BackupSax sax(none, ignore, unseen, true, limits);
    json::sax_parse(text, &sax);
    // A document without format_version counts as version 1. The text is parsed to its end, so a
    // syntax error after the version still throws.
    return sax.kept.formatVersion.value_or(1);
}

BackupDocumentReader::Kept BackupDocumentReader::read(std::string_view text, const TableCheck &isTable,
                                                      const RowSink &row, const VersionSink &version,
                                                      const Limits &limits)
{
    BackupSax sax(isTable, row, version, false, limits);
    // The text is already in memory and is not scanned, so limits.maxValueBytes plays no part in
    // this overload.
    json::sax_parse(text, &sax);
    // kept is a member of a local object, so it would be copied without the explicit move.
    return std::move(sax.kept);
}

BackupDocumentReader::Kept BackupDocumentReader::read(const Source &source, const TableCheck &isTable,
                                                      const RowSink &row, const VersionSink &version,
                                                      const Limits &limits)
{
    PulledDocument document(source, limits.maxValueBytes);
    // The parser reads from the stream's buffer directly, so an exception out of PulledDocument
    // reaches the caller instead of turning into a stream error flag.
    std::istream stream(&document);
    BackupSax sax(isTable, row, version, false, limits);
    json::sax_parse(stream, &sax);
    return std::move(sax.kept);
}

BackupDocumentReader::Kept BackupDocumentReader::read(std::string_view text, const TableCheck &isTable,
                                                      const RowSink &row, const VersionSink &version)
{
    // The temporary Limits lives until the call has returned, long enough for the reference
    // BackupSax holds.
    return read(text, isTable, row, version, Limits());
}

BackupDocumentReader::Kept BackupDocumentReader::read(const Source &source, const TableCheck &isTable,
                                                      const RowSink &row, const VersionSink &version)
{
    return read(source, isTable, row, version, Limits());
}
