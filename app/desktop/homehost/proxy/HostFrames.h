#pragma once

#include "desktop/homehost/proxy/HostRequest.h"
#include "utils/HostFrameText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringDecoder>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>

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

// The frames the host answers a phone's request message with (see
// HostRequestMessage::fromJson), the same over the relay and the cable; the
// "id" ties each to its request.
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
