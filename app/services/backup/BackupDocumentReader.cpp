#include "services/backup/BackupDocumentReader.h"

#include "utils/JsonInput.h"

#include <optional>
#include <stdexcept>

using json = nlohmann::ordered_json;

namespace
{

[[noreturn]] void refuseBackupDepth()
{
    throw std::runtime_error("JSON nests deeper than " + std::to_string(JsonInput::kMaxJsonDepth) + " levels");
}

// Events of the root object's values, each routed by its top-level key:
// skipped, built whole (a kept value, or one table row at a time), or
// checked to be a list of rows.
class BackupSax : public nlohmann::json_sax<json>
{
public:
    BackupSax(const BackupDocumentReader::TableCheck &isTable, const BackupDocumentReader::RowSink &row,
              bool versionOnly)
        : m_isTable(isTable), m_row(row), m_versionOnly(versionOnly)
    {
    }

    BackupDocumentReader::Kept kept;
    std::optional<json> version;

    bool null() override { return scalar(json(nullptr)); }
    bool boolean(bool value) override { return scalar(json(value)); }
    bool number_integer(number_integer_t value) override { return scalar(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(json(value)); }
    bool number_float(number_float_t value, const string_t &) override { return scalar(json(value)); }
    bool string(string_t &value) override
    {
        if (m_builder) return m_builder->string(value) && finishIfDone();
        // Texts nobody keeps are not copied.
        if (m_depth > 2 || (m_depth >= 1 && m_mode == Mode::skip)) return true;
        return scalar(json(value));
    }
    bool binary(binary_t &) override { return scalar(json()); }

    bool start_object(std::size_t size) override
    {
        if (++m_depth > JsonInput::kMaxJsonDepth) refuseBackupDepth();
        if (m_depth == 1) return true;
        if (m_builder) {
            ++m_builtDepth;
            return m_builder->start_object(size);
        }
        if (m_depth == 2) {
            if (m_mode == Mode::table) throw std::invalid_argument("\"" + m_key + "\" is not a list");
            if (m_mode == Mode::version) version = json::object();
            if (m_mode == Mode::kept) startBuilding(keptTarget());
            if (m_builder) {
                ++m_builtDepth;
                return m_builder->start_object(size);
            }
            return true;
        }
        if (m_depth == 3 && m_mode == Mode::table) {
            m_rowValue = json();
            startBuilding(&m_rowValue);
            ++m_builtDepth;
            return m_builder->start_object(size);
        }
        return true;
    }
    bool key(string_t &value) override
    {
        if (m_builder) return m_builder->key(value);
        if (m_depth == 1) {
            m_key = value;
            if (m_key == "format_version") {
                m_mode = Mode::version;
            } else if (m_versionOnly) {
                m_mode = Mode::skip;
            } else if (m_key == "memory_items" || m_key == "system_prompts") {
                m_mode = Mode::kept;
            } else if (m_isTable && m_isTable(m_key)) {
                m_mode = Mode::table;
            } else {
                m_mode = Mode::skip;
            }
        }
        return true;
    }
    bool end_object() override
    {
        if (m_builder) {
            const bool ok = m_builder->end_object();
            --m_builtDepth;
            --m_depth;
            return ok && finishIfDone();
        }
        --m_depth;
        return true;
    }
    bool start_array(std::size_t size) override
    {
        if (++m_depth > JsonInput::kMaxJsonDepth) refuseBackupDepth();
        if (m_depth == 1) throw std::runtime_error("The backup is not a JSON object.");
        if (m_builder) {
            ++m_builtDepth;
            return m_builder->start_array(size);
        }
        if (m_depth == 2 && m_mode == Mode::version) version = json::array();
        if (m_depth == 2 && m_mode == Mode::kept) {
            startBuilding(keptTarget());
            ++m_builtDepth;
            return m_builder->start_array(size);
        }
        if (m_depth == 3 && m_mode == Mode::table)
            throw std::invalid_argument("\"" + m_key + "\" holds a row that is not a map");
        return true;
    }
    bool end_array() override
    {
        if (m_builder) {
            const bool ok = m_builder->end_array();
            --m_builtDepth;
            --m_depth;
            return ok && finishIfDone();
        }
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &error) override
    {
        throw std::runtime_error("The backup is not valid JSON (at byte " + std::to_string(position) +
                                 "): " + error.what());
    }

private:
    enum class Mode { skip, version, kept, table };

    json *keptTarget() { return m_key == "memory_items" ? &kept.memoryItems : &kept.systemPrompts; }

    void startBuilding(json *target)
    {
        m_target = target;
        *m_target = json();
        m_builder.emplace(*m_target, true);
        m_builtDepth = 0;
    }

    // A value that is not a container.
    bool scalar(json value)
    {
        if (m_depth == 0) throw std::runtime_error("The backup is not a JSON object.");
        if (m_builder) {
            bool ok = true;
            if (value.is_null())
                ok = m_builder->null();
            else if (value.is_boolean())
                ok = m_builder->boolean(value.get<bool>());
            else if (value.is_number_integer() && !value.is_number_unsigned())
                ok = m_builder->number_integer(value.get<number_integer_t>());
            else if (value.is_number_unsigned())
                ok = m_builder->number_unsigned(value.get<number_unsigned_t>());
            else if (value.is_number_float())
                ok = m_builder->number_float(value.get<number_float_t>(), {});
            return ok && finishIfDone();
        }
        if (m_depth == 1) {
            if (m_mode == Mode::version) version = std::move(value);
            if (m_mode == Mode::kept) *keptTarget() = std::move(value);
            if (m_mode == Mode::table && !value.is_null())
                throw std::invalid_argument("\"" + m_key + "\" is not a list");
            return true;
        }
        if (m_depth == 2 && m_mode == Mode::table)
            throw std::invalid_argument("\"" + m_key + "\" holds a row that is not a map");
        return true;
    }

    // Once the value being built is complete, a table row goes on at once.
    bool finishIfDone()
    {
        if (m_builtDepth > 0) return true;
        m_builder.reset();
        if (m_target == &m_rowValue) {
            m_row(m_key, m_rowValue);
            m_rowValue = json();
        }
        m_target = nullptr;
        return true;
    }

    const BackupDocumentReader::TableCheck &m_isTable;
    const BackupDocumentReader::RowSink &m_row;
    bool m_versionOnly;
    int m_depth = 0;
    int m_builtDepth = 0;
    Mode m_mode = Mode::skip;
    std::string m_key;
    json m_rowValue;
    json *m_target = nullptr;
    std::optional<nlohmann::detail::json_sax_dom_parser<json>> m_builder;
};

} // namespace

qint64 BackupDocumentReader::formatVersion(std::string_view text)
{
    const TableCheck none;
    const RowSink ignore;
    BackupSax sax(none, ignore, true);
    json::sax_parse(text, &sax);
    if (!sax.version) return 1;
    if (!sax.version->is_number_integer()) throw std::runtime_error("format_version is not an integer");
    return sax.version->get<qint64>();
}

BackupDocumentReader::Kept BackupDocumentReader::read(std::string_view text, const TableCheck &isTable,
                                                      const RowSink &row)
{
    BackupSax sax(isTable, row, false);
    json::sax_parse(text, &sax);
    return std::move(sax.kept);
}
