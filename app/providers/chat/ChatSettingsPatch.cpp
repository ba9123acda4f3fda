/*
 * Works out the difference between two settings maps and replays it on a third. between() fills
 * the two lists and appliedTo() uses them; neither changes its arguments.
 */
#include "providers/chat/ChatSettingsPatch.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

bool ChatSettingsPatch::isEmpty() const
{
    return set.isEmpty() && removed.isEmpty();
}

QStringList ChatSettingsPatch::keys() const
{
    QStringList out;
    for (auto it = set.json().begin(); it != set.json().end(); ++it)
        out.append(QString::fromStdString(it.key()));
    out.append(removed);
    return out;
}

ChatSettingsPatch ChatSettingsPatch::between(const json &before, const json &after)
{
    // A non-object counts as an empty map, so against it each key of the other side is set or
    // removed.
    const json &a = before.is_object() ? before : json::object();
    const json &b = after.is_object() ? after : json::object();
    json set = json::object();
    QStringList removed;
    for (auto it = b.begin(); it != b.end(); ++it) {
        // Null is a value here: a key going from 0.7 to null is set, not removed.
        const auto old = a.find(it.key());
        if (old == a.end() || *old != it.value()) set[it.key()] = it.value();
    }
    for (auto it = a.begin(); it != a.end(); ++it) {
        if (!b.contains(it.key())) removed.append(QString::fromStdString(it.key()));
    }
    return ChatSettingsPatch{.set = JsonObject(std::move(set)), .removed = removed};
}

json ChatSettingsPatch::appliedTo(const json &map) const
{
    json out = map.is_object() ? map : json::object();
    // Removals run first, so a key found in both lists ends up set.
    for (const QString &key : removed)
        out.erase(key.toStdString());
    for (auto it = set.json().begin(); it != set.json().end(); ++it)
        out[it.key()] = it.value();
    return out;
}
