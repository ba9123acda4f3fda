#pragma once

// Reading JSON that comes from outside several times faster than the general
// parser when it keeps to the plain forms stored documents are made of:
// objects, arrays, integers of up to 18 digits, true, false, null, and
// strings of well-formed UTF-8 with the short escapes. Anything else (a
// fraction or exponent, a \u escape, malformed or too deep text) is handed to
// JsonInput::parse, so the value, and the refusal, are always the ones it
// gives. Include from .cpp files only.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace JsonQuickRead
{

// The value of `text` into `out`; false, with `out` unspecified, when the
// text leaves the plain forms (it may still be valid JSON) or nests deeper
// than JsonInput allows, or than `depthLimit` (for a value read out of a
// larger document: the depth left to it there).
bool tryRead(std::string_view text, nlohmann::ordered_json &out);
bool tryRead(std::string_view text, nlohmann::ordered_json &out, int depthLimit);

// The top-level members of the object `object` that `names` names, each as
// the general parser would read it in the whole object (the last of a
// repeated name); absent ones stay none. The other members are only skipped
// over, not checked. False, with `values` unspecified, when the text is no
// object or a named value leaves the plain forms.
bool readMembers(std::string_view object, const std::vector<std::string> &names,
                 std::vector<std::optional<nlohmann::ordered_json>> &values);

// As JsonInput::parse(text, false): the value, or a discarded value for
// malformed or too deep text.
nlohmann::ordered_json parse(std::string_view text);

} // namespace JsonQuickRead
