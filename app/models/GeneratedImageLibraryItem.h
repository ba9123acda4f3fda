#pragma once

#include "utils/Timestamp.h"

#include <QString>

#include <optional>

// One image of the generated-image library.
struct GeneratedImageLibraryItem {
    QString path{};                     // as stored on the message
    std::optional<QString> messageId{}; // for an alternative's image: the owning message
    std::optional<QString> conversationId{};
    std::optional<QString> conversationTitle{};
    Timestamp createdAt{}; // the message's (or alternative's) time
    std::optional<QString> prompt{};
    std::optional<QString> info{};
    bool isOrphan = false; // a file in the images folder that no message names

    bool operator==(const GeneratedImageLibraryItem &) const = default;
};
