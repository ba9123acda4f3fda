#include "services/cloud/CloudFieldApply.h"

#include "services/cloud/CloudDocument.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

using json = nlohmann::ordered_json;

namespace
{

// The store's time in place of server-time markers, at any depth.
void resolveFieldValues(json &value, qint64 now)
{
    if (CloudFieldValue::isServerTimestamp(value)) {
        value = CloudTimestamp::make(now);
        return;
    }
    if (value.is_object() || value.is_array()) {
        for (auto &child : value) {
            resolveFieldValues(child, now);
        }
    }
}

// A signed 64-bit integer out of a JSON number, none when it does not fit.
std::optional<qint64> fieldInteger(const json &value)
{
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(unsignedValue);
    }
    if (value.is_number_integer()) return value.get<qint64>();
    return std::nullopt;
}

[[noreturn]] void refuseIncrement(const char *why)
{
    throw CloudError(QStringLiteral("invalid-argument"), QString::fromLatin1(why));
}

// The old field's number plus the marker's "by": integers stay integers (a
// sum past 64 bits is refused, never wrapped), a fraction on either side
// makes a fraction; a missing or non-numeric field counts 0.
json incremented(const json *old, const json &marker)
{
    const auto by = marker.find("by");
    if (by == marker.end() || !by->is_number()) refuseIncrement("an increment needs a number");
    const bool oldNumber = old && old->is_number();
    if (by->is_number_float() || (oldNumber && old->is_number_float())) {
        const double sum = (oldNumber ? old->get<double>() : 0.0) + by->get<double>();
        if (!std::isfinite(sum)) refuseIncrement("the increment does not give a number");
        return sum;
    }
    const std::optional<qint64> step = fieldInteger(*by);
    const std::optional<qint64> base = oldNumber ? fieldInteger(*old) : std::optional<qint64>(0);
    qint64 sum = 0;
    if (!step || !base || __builtin_add_overflow(*base, *step, &sum)) refuseIncrement("the count would overflow");
    return sum;
}

// One top-level field written over its old value: markers become values.
// False when the field is to be removed.
bool applyFieldValue(const json *old, json &value, qint64 now)
{
    const std::string kind = CloudFieldValue::markerKind(value);
    if (kind == "delete") return false;
    if (kind == "increment") {
        value = incremented(old, value);
        return true;
    }
    if (kind == "arrayUnion" || kind == "arrayRemove") {
        json list = old && old->is_array() ? *old : json::array();
        const auto elements = value.find("elements");
        if (elements == value.end() || !elements->is_array())
            throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("an array change needs a list"));
        for (const json &element : *elements) {
            const auto found = std::find(list.begin(), list.end(), element);
            if (kind == "arrayUnion" && found == list.end()) list.push_back(element);
            if (kind == "arrayRemove") {
                list.erase(std::remove(list.begin(), list.end(), element), list.end());
            }
        }
        value = std::move(list);
        return true;
    }
    resolveFieldValues(value, now);
    return true;
}

} // namespace

namespace CloudFieldApply
{

json mergeFields(json base, const json &fields, qint64 now)
{
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const auto old = base.find(it.key());
        json value = it.value();
        if (applyFieldValue(old != base.end() ? &*old : nullptr, value, now)) {
            base[it.key()] = std::move(value);
        } else {
            base.erase(it.key());
        }
    }
    return base;
}

} // namespace CloudFieldApply
