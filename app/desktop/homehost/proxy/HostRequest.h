#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>

// One request of a phone as the request proxy reads it, whichever way it came.
struct HostRequestMessage {
    QString id;
    QString method = QStringLiteral("GET");
    QString path = QStringLiteral("/");
    // Header names as sent, values as text (repeated values joined with ",").
    QList<std::pair<QString, QString>> headers;
    // The body's bytes; `body` is empty when there is none.
    QByteArray body;
    // The "body" came as non-empty text (the sync route takes only such a body).
    bool bodyIsText = false;
    QString bodyEncoding;
    // Set when the body claimed Base64 but was not: the decoder's text.
    std::optional<QString> bodyError;

    // Case-insensitive header lookup; empty when absent.
    QString header(const QString &name) const;

    // The request message a phone sends over the relay or the cable (JSON,
    // its "id" tying every frame to its request); nothing for a message that
    // is not an object or has no (or a null) "id".
    static std::optional<HostRequestMessage> fromJson(const nlohmann::ordered_json &message);
};

// Which way a request came. Requests are told apart by channel and id: each
// USB tunnel numbers its requests itself, so every tunnel is a channel of
// its own.
struct HostChannel {
    enum class Kind { lan, relay, usb };
    Kind kind = Kind::relay;
    // A USB tunnel's device and its connection's number.
    int device = 0;
    quint64 tunnel = 0;

    static HostChannel lan() { return {Kind::lan}; }
    static HostChannel relay() { return {Kind::relay}; }
    static HostChannel usb(int device, quint64 tunnel) { return {Kind::usb, device, tunnel}; }

    // "lan", "relay" or "usb-<device>-<tunnel>", as the logs name it.
    QString name() const;
    bool operator==(const HostChannel &) const = default;
};
