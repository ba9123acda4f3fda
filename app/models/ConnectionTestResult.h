#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// Outcome of a server connection test.
struct ConnectionTestResult {
    bool success = false;
    std::optional<QString> error; // absent on success
    bool authError = false;       // authentication or permission refusal

    // {"success": ..., "error": ..., "authError": true} with absent keys left out.
    QVariantMap toMap() const;
    bool operator==(const ConnectionTestResult &other) const = default;
};
