/*
 * Declares the issue value and the function that derives it from error texts, settings and network
 * state. An absent result means there is nothing to show, and the result can be turned back into a
 * NetworkIssue when its cause is the device's network.
 */
#pragma once

#include "utils/NetworkIssue.h"

#include <QString>

#include <optional>

struct NetworkSnapshot;

enum class ConnectionIssueKind { offline, needsWifi, lostWifi, localNetworkPermission, serverUnreachable, other };
enum class ConnectionIssueSource { chat, connection };

// What the connection banner says: one issue read from the chat's error or the
// last connection test.
struct ConnectionIssue {
    ConnectionIssueKind kind = ConnectionIssueKind::other;
    ConnectionIssueSource source = ConnectionIssueSource::chat;
    QString backendName;
    // Empty when remote access is on or the server URL yields no host, unless a parsed needsWifi
    // issue supplied one.
    QString host;
    // The resolver leaves message and detail unset for offline and needsWifi.
    std::optional<QString> message;
    std::optional<QString> detail;

    std::optional<NetworkIssue> networkIssue() const;
    QString toString() const;
    bool operator==(const ConnectionIssue &other) const = default;
};

// The server settings the resolution reads (from AppSettings).
struct ConnectionIssueSettings {
    bool remoteAccessOn = false;
    QString serverUrl;
    QString activeProviderKind;
    bool usbModeOn = false;
};

// Callers without a chat can leave out the chat texts. Passing false for lanCheck stops the
// function from inferring needsWifi from the network state alone.
std::optional<ConnectionIssue> resolveConnectionIssue(const std::optional<QString> &connectionError,
                                                      const NetworkSnapshot &network, const QString &backendName,
                                                      const ConnectionIssueSettings &settings,
                                                      const std::optional<QString> &chatError = std::nullopt,
                                                      const std::optional<QString> &chatErrorDetail = std::nullopt,
                                                      bool lanCheck = true);
