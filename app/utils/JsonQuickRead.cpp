#include "utils/JsonQuickRead.h"

#include "utils/JsonInput.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using json = nlohmann::ordered_json;

namespace
{

// One pass over the text. Every method gives false as soon as the text
// leaves the plain forms; the caller then leaves the whole text to the
// general parser, so nothing here has to say why.
// Members and elements waiting for their object or array: kept per thread
// between readings, as a list of documents is read one after another.
struct QuickStacks {
    std::vector<std::pair<std::string, json>> members;
    std::vector<json> elements;

    // A huge object or array once is no reason to hold its room for good.
    void trim()
    {
        constexpr std::size_t kKeptRoom = 4096;
        if (members.capacity() > kKeptRoom) members = {};
        if (elements.capacity() > kKeptRoom) elements = {};
    }
};

QuickStacks &threadStacks()
{
    thread_local QuickStacks stacks;
    return stacks;
}

class QuickReader
{
public:
    QuickReader(std::string_view text, int depthLimit, QuickStacks &stacks)
        : m_at(text.data()), m_end(text.data() + text.size()), m_depthLimit(depthLimit), m_members(stacks.members),
          m_elements(stacks.elements)
    {
        // What a reading given up half-way left behind.
        m_members.clear();
        m_elements.clear();
    }

    bool document(json &out)
    {
        skipSpace();
        if (!value(out, 0)) return false;
        skipSpace();
        return m_at == m_end;
    }

    // The object's top-level members of the given names, read as values;
    // the others only skipped over (their ends found, nothing made).
    bool members(const std::vector<std::string> &names, std::vector<std::optional<json>> &values)
    {
        values.assign(names.size(), std::nullopt);
        skipSpace();
        if (m_at == m_end || *m_at != '{') return false;
        ++m_at;
        skipSpace();
        if (m_at != m_end && *m_at == '}') {
            ++m_at;
        } else {
            for (;;) {
                skipSpace();
                std::string key;
                if (m_at == m_end || *m_at != '"' || !string(key)) return false;
                skipSpace();
                if (m_at == m_end || *m_at != ':') return false;
                ++m_at;
                skipSpace();
                const auto named = std::find(names.begin(), names.end(), key);
                if (named != names.end()) {
                    // A repeated member: the last value, as the general parser keeps.
                    json value;
                    if (!this->value(value, 1)) return false;
                    // A name asked for twice has the value in both places.
                    for (auto again = std::find(named + 1, names.end(), key); again != names.end();
                         again = std::find(again + 1, names.end(), key))
                        values[std::size_t(again - names.begin())] = value;
                    values[std::size_t(named - names.begin())] = std::move(value);
                } else if (!skipValue()) {
                    return false;
                }
                skipSpace();
                if (m_at == m_end) return false;
                if (*m_at == '}') {
                    ++m_at;
                    break;
                }
                if (*m_at != ',') return false;
                ++m_at;
            }
        }
        skipSpace();
        return m_at == m_end;
    }

private:
    // Past a string whose opening quote m_at is on: to the next quote not
    // escaped by an odd run of backslashes.
    bool skipString()
    {
        const char *open = m_at;
        const char *from = m_at + 1;
        for (;;) {
            const void *quote = std::memchr(from, '"', std::size_t(m_end - from));
            if (!quote) return false;
            const char *at = static_cast<const char *>(quote);
            std::size_t backslashes = 0;
            while (at - 1 - backslashes > open && at[-1 - std::ptrdiff_t(backslashes)] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0) {
                m_at = at + 1;
                return true;
            }
            from = at + 1;
        }
    }

    // Past one value, without making it.
    bool skipValue()
    {
        if (m_at == m_end) return false;
        if (*m_at == '"') return skipString();
        if (*m_at == '{' || *m_at == '[') {
            std::ptrdiff_t depth = 0;
            while (m_at != m_end) {
                const char c = *m_at;
                if (c == '"') {
                    if (!skipString()) return false;
                    continue;
                }
                if (c == '{' || c == '[') ++depth;
                if (c == '}' || c == ']') --depth;
                ++m_at;
                if (depth == 0) return true;
            }
            return false;
        }
        const char *start = m_at;
        while (m_at != m_end && *m_at != ',' && *m_at != '}' && *m_at != ']' && *m_at != ' ' && *m_at != '\n' &&
               *m_at != '\r' && *m_at != '\t')
            ++m_at;
        return m_at != start;
    }

    void skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    bool literal(std::string_view word)
    {
        if (std::size_t(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word) return false;
        m_at += word.size();
        return true;
    }

    bool value(json &out, int depth)
    {
        if (m_at == m_end) return false;
        switch (*m_at) {
        case '{':
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case '"': {
            std::string text;
            if (!string(text)) return false;
            out = std::move(text);
            return true;
        }
        case 't':
            out = true;
            return literal("true");
        case 'f':
            out = false;
            return literal("false");
        case 'n':
            out = nullptr;
            return literal("null");
        default:
            return number(out);
        }
    }

    // Members and elements are gathered on the stacks shared by every level
    // and moved into their object or array at its end: one allocation of the
    // right size each, not one per doubling.
    bool object(json &out, int depth)
    {
        // As deep as the general reader refuses: leave the refusal to it.
        if (depth > m_depthLimit) return false;
        ++m_at;
        const std::size_t first = m_members.size();
        skipSpace();
        if (m_at != m_end && *m_at == '}') {
            ++m_at;
            out = json::object();
            return true;
        }
        for (;;) {
            skipSpace();
            std::string key;
            if (m_at == m_end || *m_at != '"' || !string(key)) return false;
            skipSpace();
            if (m_at == m_end || *m_at != ':') return false;
            ++m_at;
            skipSpace();
            // A repeated key keeps its first place and takes the last value,
            // as the general parser does.
            std::size_t slot = m_members.size();
            for (std::size_t i = first; i < m_members.size(); ++i) {
                if (m_members[i].first == key) {
                    slot = i;
                    break;
                }
            }
            if (slot == m_members.size()) m_members.emplace_back(std::move(key), json());
            json value;
            if (!this->value(value, depth)) return false;
            m_members[slot].second = std::move(value);
            skipSpace();
            if (m_at == m_end) return false;
            if (*m_at == '}') {
                ++m_at;
                break;
            }
            if (*m_at != ',') return false;
            ++m_at;
        }
        out = json::object();
        json::object_t &members = *out.get_ptr<json::object_t *>();
        members.reserve(m_members.size() - first);
        for (std::size_t i = first; i < m_members.size(); ++i)
            members.emplace_back(std::move(m_members[i].first), std::move(m_members[i].second));
        m_members.resize(first);
        return true;
    }

    bool array(json &out, int depth)
    {
        if (depth > m_depthLimit) return false;
        ++m_at;
        const std::size_t first = m_elements.size();
        skipSpace();
        if (m_at != m_end && *m_at == ']') {
            ++m_at;
            out = json::array();
            return true;
        }
        for (;;) {
            skipSpace();
            json value;
            if (!this->value(value, depth)) return false;
            m_elements.push_back(std::move(value));
            skipSpace();
            if (m_at == m_end) return false;
            if (*m_at == ']') {
                ++m_at;
                break;
            }
            if (*m_at != ',') return false;
            ++m_at;
        }
        out = json::array();
        json::array_t &elements = *out.get_ptr<json::array_t *>();
        elements.reserve(m_elements.size() - first);
        for (std::size_t i = first; i < m_elements.size(); ++i)
            elements.push_back(std::move(m_elements[i]));
        m_elements.resize(first);
        return true;
    }

    static bool continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF)
    {
        return c >= low && c <= high;
    }

    // The length of the well-formed UTF-8 sequence at m_at (a lead byte of
    // 0x80 or more), 0 for a malformed one: the ranges of the Unicode
    // standard's table, which the general parser checks too.
    std::size_t utf8Length() const
    {
        const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(m_at[i]); };
        const std::size_t left = std::size_t(m_end - m_at);
        const unsigned char lead = byte(0);
        if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && continuation(byte(1)) ? 2 : 0;
        if (lead >= 0xE0 && lead <= 0xEF) {
            if (left < 3) return 0;
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
            return continuation(byte(1), low, high) && continuation(byte(2)) ? 3 : 0;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            if (left < 4) return 0;
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            return continuation(byte(1), low, high) && continuation(byte(2)) && continuation(byte(3)) ? 4 : 0;
        }
        return 0;
    }

    bool string(std::string &out)
    {
        ++m_at;
        const char *run = m_at;
        while (m_at != m_end) {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                out.append(run, m_at);
                ++m_at;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                out.append(run, m_at);
                if (m_end - m_at < 2) return false;
                switch (m_at[1]) {
                case '"':
                case '\\':
                case '/':
                    out += m_at[1];
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                default:
                    // \u and anything else: the general parser's.
                    return false;
                }
                m_at += 2;
                run = m_at;
                continue;
            }
            if (c < 0x80) {
                ++m_at;
                continue;
            }
            const std::size_t length = utf8Length();
            if (length == 0) return false;
            m_at += length;
        }
        return false;
    }

    // An integer of up to 18 digits, read as the general parser reads it:
    // unsigned unless negative.
    bool number(json &out)
    {
        const bool negative = *m_at == '-';
        const char *digits = negative ? m_at + 1 : m_at;
        const char *stop = digits;
        while (stop != m_end && *stop >= '0' && *stop <= '9')
            ++stop;
        const std::ptrdiff_t count = stop - digits;
        if (count == 0 || count > 18 || (count > 1 && *digits == '0')) return false;
        if (stop != m_end && (*stop == '.' || *stop == 'e' || *stop == 'E')) return false;
        std::uint64_t magnitude = 0;
        for (const char *c = digits; c != stop; ++c)
            magnitude = magnitude * 10 + std::uint64_t(*c - '0');
        if (negative)
            out = -static_cast<std::int64_t>(magnitude);
        else
            out = magnitude;
        m_at = stop;
        return true;
    }

    const char *m_at;
    const char *m_end;
    int m_depthLimit;
    std::vector<std::pair<std::string, json>> &m_members;
    std::vector<json> &m_elements;
};

} // namespace

namespace JsonQuickRead
{

bool tryRead(std::string_view text, json &out)
{
    return tryRead(text, out, JsonInput::kMaxJsonDepth);
}

bool tryRead(std::string_view text, json &out, int depthLimit)
{
    QuickStacks &stacks = threadStacks();
    const bool read = QuickReader(text, std::min(depthLimit, JsonInput::kMaxJsonDepth), stacks).document(out);
    stacks.trim();
    return read;
}

bool readMembers(std::string_view object, const std::vector<std::string> &names,
                 std::vector<std::optional<json>> &values)
{
    QuickStacks &stacks = threadStacks();
    const bool read = QuickReader(object, JsonInput::kMaxJsonDepth, stacks).members(names, values);
    stacks.trim();
    return read;
}

json parse(std::string_view text)
{
    json out;
    if (tryRead(text, out)) return out;
    return JsonInput::parse<json>(text, false);
}

} // namespace JsonQuickRead
