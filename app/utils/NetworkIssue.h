#pragma once

#include <QString>

enum class NetworkIssueKind { offline, needsWifi, lostWifi };

// A parsed network preflight failure. The offline issue has both texts empty.
struct NetworkIssue {
    NetworkIssueKind kind = NetworkIssueKind::offline;
    QString backendName;
    QString host;

    static NetworkIssue offline() { return {}; }
    bool operator==(const NetworkIssue &other) const = default;
};
