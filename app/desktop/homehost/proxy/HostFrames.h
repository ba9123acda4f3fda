#pragma once

#include "utils/HostFrameText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringDecoder>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>

// The request message a phone sends and the frames the host answers with, the
// same whichever way the phone is connected. Messages are JSON objects; their
// "id" ties every frame to its request.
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

    // Nothing for a message that is not an object or has no (or a null) "id".
    static std::optional<HostRequestMessage> fromJson(const nlohmann::ordered_json &message);
};

// The "x-parvel-token" header of a request line from its first bytes alone
// (the rest may not have come yet): nothing when they do not hold it.
std::optional<QString> hostRequestTokenInPrefix(QByteArrayView prefix);

// Base64 with the standard alphabet and padding, nothing else; the reason when
// the text is not exactly that.
struct StrictBase64Result {
    QByteArray bytes;
    std::optional<QString> error;
};
StrictBase64Result decodeStrictBase64(const QByteArray &text);

namespace HostFrames
{
nlohmann::ordered_json responseStart(const QString &id, int status, const QList<std::pair<QString, QString>> &headers);
nlohmann::ordered_json textChunk(const QString &id, const QString &text);
nlohmann::ordered_json binaryChunk(const QString &id, const QByteArray &bytes);
nlohmann::ordered_json responseEnd(const QString &id);
nlohmann::ordered_json responseError(const QString &id, int status, const QString &error);
nlohmann::ordered_json pong();
// Headers of the proxy's own JSON answers.
QList<std::pair<QString, QString>> jsonHeaders();
} // namespace HostFrames

// Upstream bytes to text pieces: malformed sequences become U+FFFD, and a
// character split between two reads comes out with the later piece.
class Utf8PieceDecoder
{
public:
    Utf8PieceDecoder();
    QString decode(const QByteArray &piece);

private:
    QStringDecoder m_decoder;
};
