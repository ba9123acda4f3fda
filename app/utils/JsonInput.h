#pragma once

// Parsing JSON that comes from outside (servers, files, stored rows). Include
// from .cpp files only: it pulls in the whole of nlohmann/json.
//
// nlohmann's parser itself accepts any depth; our helpers that walk a value
// (redaction, copies, dumps) recurse per level, so a reply nested thousands of
// levels deep would overflow the stack. Every outside document is parsed here,
// and one that nests deeper than kMaxJsonDepth is refused like malformed JSON.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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
} // namespace detail

// As BasicJson::parse(input) (throws BasicJson::parse_error) or, with
// allowExceptions false, a discarded value for malformed or too deep input.
template <typename BasicJson = nlohmann::ordered_json, typename Input>
BasicJson parse(Input &&input, bool allowExceptions = true)
{
    try {
        // Contiguous text: one scan of the brackets first, then the plain
        // parser (a callback per key and value costs several times more).
        if (const std::optional<std::string_view> text = detail::contiguousText(input)) {
            if (nestsTooDeep(*text)) detail::refuseTooDeep<BasicJson>();
            return BasicJson::parse(*text, nullptr, true);
        }
        const typename BasicJson::parser_callback_t refuseDeep = [](int depth, nlohmann::detail::parse_event_t event,
                                                                    BasicJson &) {
            if ((event == nlohmann::detail::parse_event_t::object_start ||
                 event == nlohmann::detail::parse_event_t::array_start) &&
                depth >= kMaxJsonDepth) {
                detail::refuseTooDeep<BasicJson>();
            }
            return true;
        };
        return BasicJson::parse(std::forward<Input>(input), refuseDeep, true);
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
