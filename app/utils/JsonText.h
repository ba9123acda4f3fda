#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// JSON text written straight into a byte string, exactly as nlohmann's dump()
// (no indent, UTF-8 kept) writes the same value: for large documents built
// from rows, where a tree per row costs more than the text itself.
namespace JsonText
{

// `utf8` as a quoted JSON string. False, with nothing written, when the bytes
// are not well-formed UTF-8 (the caller decides: the library's dump throws).
bool appendString(std::string &out, std::string_view utf8);

void appendInteger(std::string &out, std::int64_t value);

} // namespace JsonText
