#pragma once

// Parsing JSON that comes from outside (servers, files, stored rows). Include
// from .cpp files only: it pulls in the whole of nlohmann/json.
//
// nlohmann's parser itself accepts any depth; our helpers that walk a value
// (redaction, copies, dumps) recurse per level, so a reply nested thousands of
// levels deep would overflow the stack. Every outside document is parsed here,
// and one that nests deeper than kMaxJsonDepth is refused like malformed JSON.
//
// Its parser also looks each key of an ordered_json object up among the keys
// before it, so an object of n keys costs n*n/2 comparisons (200,000 keys took
// the better part of a minute). ordered_json documents are built here with a
// hashed look-up for wide objects instead: the same value (a repeated key keeps
// its first place and its last value), in time linear in the input.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace JsonInput
{

// Far beyond any real reply or record, well within every stack we run on.
inline constexpr int kMaxJsonDepth = 256;

// Whether the brackets outside strings nest deeper than kMaxJsonDepth. Exact
// for well-formed JSON; malformed text the parser refuses anyway.
inline bool nestsTooDeep(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxJsonDepth) return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

namespace detail
{
// The input's bytes side by side in memory, when it has them so (strings, views, byte
// arrays); streams and other iterators have none.
template <typename Input> std::optional<std::string_view> contiguousText(const Input &input)
{
    using Plain = std::remove_cvref_t<Input>;
    if constexpr (std::is_convertible_v<const Plain &, std::string_view>) {
        return std::string_view(input);
    } else if constexpr (requires {
                             std::data(input);
                             std::size(input);
                         }) {
        if constexpr (sizeof(*std::data(input)) == 1)
            return std::string_view(reinterpret_cast<const char *>(std::data(input)), std::size_t(std::size(input)));
        else
            return std::nullopt;
    } else {
        return std::nullopt;
    }
}

template <typename BasicJson> [[noreturn]] void refuseTooDeep()
{
    throw BasicJson::parse_error::create(
        101, std::size_t(0), "JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels", nullptr);
}

// nlohmann's std::map objects find keys in logarithmic time; its ordered map
// is a vector searched from the front.
template <typename BasicJson>
inline constexpr bool kOrderedObjects = std::is_base_of_v<
    std::vector<typename BasicJson::object_t::value_type, typename BasicJson::object_t::allocator_type>,
    typename BasicJson::object_t>;

// The document of an ordered_json parse, built from the parser's events: as
// nlohmann's own builder does, with the depth limit, and with a hash of the
// keys for an object once it holds more than a few (small objects are
// searched as they are, which costs less than a hash).
template <typename BasicJson> class OrderedBuilder
{
public:
    using Object = typename BasicJson::object_t;
    using String = typename BasicJson::string_t;

    explicit OrderedBuilder(BasicJson &root, bool allowExceptions) : m_root(root), m_allowExceptions(allowExceptions) {}

    bool null() { return _value(BasicJson(nullptr)); }
    bool boolean(bool value) { return _value(BasicJson(value)); }
    bool number_integer(typename BasicJson::number_integer_t value) { return _value(BasicJson(value)); }
    bool number_unsigned(typename BasicJson::number_unsigned_t value) { return _value(BasicJson(value)); }
    bool number_float(typename BasicJson::number_float_t value, const String &) { return _value(BasicJson(value)); }
    bool string(String &value) { return _value(BasicJson(std::move(value))); }
    bool binary(typename BasicJson::binary_t &value) { return _value(BasicJson(std::move(value))); }

    bool start_object(std::size_t)
    {
        if (m_stack.size() >= std::size_t(kMaxJsonDepth)) refuseTooDeep<BasicJson>();
        BasicJson *object = _place(BasicJson(BasicJson::value_t::object));
        m_stack.push_back({object, {}});
        return true;
    }

    bool key(String &name)
    {
        Frame &frame = m_stack.back();
        Object &entries = frame.value->template get_ref<Object &>();
        constexpr std::size_t kSearched = 16;
        if (!frame.index && entries.size() < kSearched) {
            for (auto &entry : entries) {
                if (entry.first == name) {
                    m_pending = &entry.second;
                    return true;
                }
            }
            entries.emplace_back(std::move(name), BasicJson());
            m_pending = &entries.back().second;
            return true;
        }
        if (!frame.index) {
            frame.index = std::make_unique<Index>(entries.size() * 2, KeyHash{&entries}, KeyEqual{&entries});
            for (std::size_t at = 0; at < entries.size(); ++at)
                frame.index->insert(at);
        }
        entries.emplace_back(std::move(name), BasicJson());
        const auto [found, added] = frame.index->insert(entries.size() - 1);
        if (!added) {
            entries.pop_back();
            m_pending = &(entries.begin() + std::ptrdiff_t(*found))->second;
        } else {
            m_pending = &entries.back().second;
        }
        return true;
    }

    bool end_object()
    {
        m_stack.pop_back();
        return true;
    }

    bool start_array(std::size_t)
    {
        if (m_stack.size() >= std::size_t(kMaxJsonDepth)) refuseTooDeep<BasicJson>();
        BasicJson *array = _place(BasicJson(BasicJson::value_t::array));
        m_stack.push_back({array, {}});
        return true;
    }

    bool end_array()
    {
        m_stack.pop_back();
        return true;
    }

    template <typename Exception> bool parse_error(std::size_t, const std::string &, const Exception &error)
    {
        m_failed = true;
        if (m_allowExceptions) throw error;
        return false;
    }

    bool failed() const { return m_failed; }

private:
    // Positions of an object's entries, hashed and compared by their keys.
    struct KeyHash {
        const Object *entries;
        std::size_t operator()(std::size_t at) const
        {
            return std::hash<std::string_view>{}((entries->begin() + std::ptrdiff_t(at))->first);
        }
    };
    struct KeyEqual {
        const Object *entries;
        bool operator()(std::size_t a, std::size_t b) const
        {
            return (entries->begin() + std::ptrdiff_t(a))->first == (entries->begin() + std::ptrdiff_t(b))->first;
        }
    };
    using Index = std::unordered_set<std::size_t, KeyHash, KeyEqual>;
    struct Frame {
        BasicJson *value;
        std::unique_ptr<Index> index;
    };

    // Where a value goes: the root, the end of the open array, or the place
    // its key made in the open object. Containers stay where they are while
    // they are open (nothing else is added to their parent meanwhile).
    BasicJson *_place(BasicJson &&value)
    {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        BasicJson *top = m_stack.back().value;
        if (top->is_array()) {
            auto &items = top->template get_ref<typename BasicJson::array_t &>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *m_pending = std::move(value);
        return m_pending;
    }
    bool _value(BasicJson &&value)
    {
        _place(std::move(value));
        return true;
    }

    BasicJson &m_root;
    bool m_allowExceptions;
    bool m_failed = false;
    std::vector<Frame> m_stack;
    BasicJson *m_pending = nullptr;
};

template <typename BasicJson, typename Input> BasicJson parseOrdered(Input &&input, bool allowExceptions)
{
    BasicJson root;
    OrderedBuilder<BasicJson> builder(root, allowExceptions);
    const bool ok = BasicJson::sax_parse(std::forward<Input>(input), &builder, BasicJson::input_format_t::json, true);
    if (!ok || builder.failed()) return BasicJson(BasicJson::value_t::discarded);
    return root;
}

} // namespace detail

// As BasicJson::parse(input) (throws BasicJson::parse_error) or, with
// allowExceptions false, a discarded value for malformed or too deep input.
template <typename BasicJson = nlohmann::ordered_json, typename Input>
BasicJson parse(Input &&input, bool allowExceptions = true)
{
    try {
        if constexpr (detail::kOrderedObjects<BasicJson>) {
            if (const std::optional<std::string_view> text = detail::contiguousText(input))
                return detail::parseOrdered<BasicJson>(*text, allowExceptions);
            return detail::parseOrdered<BasicJson>(std::forward<Input>(input), allowExceptions);
        } else {
            // Contiguous text: one scan of the brackets first, then the plain
            // parser (a callback per key and value costs several times more).
            if (const std::optional<std::string_view> text = detail::contiguousText(input)) {
                if (nestsTooDeep(*text)) detail::refuseTooDeep<BasicJson>();
                return BasicJson::parse(*text, nullptr, true);
            }
            const typename BasicJson::parser_callback_t refuseDeep =
                [](int depth, nlohmann::detail::parse_event_t event, BasicJson &) {
                    if ((event == nlohmann::detail::parse_event_t::object_start ||
                         event == nlohmann::detail::parse_event_t::array_start) &&
                        depth >= kMaxJsonDepth) {
                        detail::refuseTooDeep<BasicJson>();
                    }
                    return true;
                };
            return BasicJson::parse(std::forward<Input>(input), refuseDeep, true);
        }
    } catch (const typename BasicJson::exception &) {
        // Also the out_of_range a number beyond double (1e999) raises.
        if (allowExceptions) throw;
        return BasicJson(BasicJson::value_t::discarded);
    }
}

// The same for a byte range.
template <typename BasicJson = nlohmann::ordered_json>
BasicJson parse(const char *begin, const char *end, bool allowExceptions = true)
{
    return parse<BasicJson>(std::string_view(begin, std::size_t(end - begin)), allowExceptions);
}

} // namespace JsonInput
