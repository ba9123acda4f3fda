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
#include <string>
#include <utility>

namespace JsonInput
{

// Far beyond any real reply or record, well within every stack we run on.
inline constexpr int kMaxJsonDepth = 256;

// As BasicJson::parse(input) (throws BasicJson::parse_error) or, with
// allowExceptions false, a discarded value for malformed or too deep input.
template <typename BasicJson = nlohmann::ordered_json, typename Input>
BasicJson parse(Input &&input, bool allowExceptions = true)
{
    const typename BasicJson::parser_callback_t refuseDeep = [](int depth, nlohmann::detail::parse_event_t event,
                                                                BasicJson &) {
        if ((event == nlohmann::detail::parse_event_t::object_start ||
             event == nlohmann::detail::parse_event_t::array_start) &&
            depth >= kMaxJsonDepth) {
            throw BasicJson::parse_error::create(
                101, std::size_t(0), "JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels", nullptr);
        }
        return true;
    };
    try {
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
