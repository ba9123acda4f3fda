#pragma once

#include "services/cloud/CloudDocument.h"

// How every store writes fields into a document: the given top-level fields
// replace the old ones, and CloudFieldValue markers become values (server
// time as `now`, increments, array union and removal, deletion). A marker
// that cannot be applied (an increment by no number or past 64 bits, an array
// change without a list) is "invalid-argument".
namespace CloudFieldApply
{

nlohmann::ordered_json mergeFields(nlohmann::ordered_json base, const nlohmann::ordered_json &fields, qint64 now);

} // namespace CloudFieldApply
