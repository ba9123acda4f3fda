#pragma once

#include <QString>

// The other server's URL moved to a paired computer's new LAN host, and the host
// it used before.
struct SharedHostChange {
    QString updatedUrl{};
    QString previousHost{};

    bool operator==(const SharedHostChange &) const = default;
};
