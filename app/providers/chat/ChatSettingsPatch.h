#pragma once

#include "utils/JsonObject.h"

#include <QStringList>

#include <nlohmann/json_fwd.hpp>

// The keys a dialog changed in a conversation's settings map: the values to set
// and the keys to remove. Applied over the newest map at save time, so keys
// written meanwhile by the engine (failed messages, compaction, transcripts)
// survive.
struct ChatSettingsPatch {
    JsonObject set{};
    QStringList removed{};

    bool isEmpty() const;
    // Every key the patch touches.
    QStringList keys() const;

    // What turns `before` into `after`, key by key (values compared as JSON).
    static ChatSettingsPatch between(const nlohmann::ordered_json &before, const nlohmann::ordered_json &after);
    // A copy of the map with the changes made; keys keep their place, new ones go last.
    nlohmann::ordered_json appliedTo(const nlohmann::ordered_json &map) const;
};
