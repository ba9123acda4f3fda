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
