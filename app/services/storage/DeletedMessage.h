#pragma once

#include "utils/Timestamp.h"

#include <QString>

// A message deleted on this device or another one: home sync keeps a record
// of it with its conversation, so that a copy of the message that comes back
// from a device that still holds it stays deleted.
struct DeletedMessage {
    QString id{};
    Timestamp deletedAt{};

    bool operator==(const DeletedMessage &) const = default;
};
