#include "services/cloud/CloudFieldApply.h"

#include <algorithm>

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

// One top-level field written over its old value: markers become values.
// False when the field is to be removed.
bool applyFieldValue(const json *old, json &value, qint64 now)
{
    const std::string kind = CloudFieldValue::markerKind(value);
    if (kind == "delete") return false;
    if (kind == "increment") {
        const json by = value.value("by", json(0));
        if (old && old->is_number_float()) {
            value = old->get<double>() + by.get<double>();
        } else if (by.is_number_float()) {
            value = (old && old->is_number_integer() ? old->get<double>() : 0.0) + by.get<double>();
        } else {
            value = (old && old->is_number_integer() ? old->get<qint64>() : 0) + by.get<qint64>();
        }
        return true;
    }
    if (kind == "arrayUnion" || kind == "arrayRemove") {
        json list = old && old->is_array() ? *old : json::array();
        const json elements = value.value("elements", json::array());
        for (const json &element : elements) {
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
