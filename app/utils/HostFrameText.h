#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The request id of a home host message as text: strings as they are, other
// scalars as their JSON form; nothing without an "id", or with a null one, or
// with an array or object (no id of a phone is one, and it would be written
// out whole, level by level, for every frame).
std::optional<QString> hostMessageIdOf(const nlohmann::ordered_json &message);

// A binary "response-chunk" frame written straight as JSON text, byte for byte
// what the JSON writer makes of the same frame, with room for one more byte (a
// line end): large bodies pass through the link without a JSON tree, escaping
// pass or Base64 copy per piece.
QByteArray base64ChunkFrameText(const QString &id, QByteArrayView bytes);

// The same frame text written into a buffer of the caller's (a link frame
// around it): `idJson` is the id as JSON text (hostFrameIdJson), taken once
// per request; the text is base64ChunkFrameSize bytes long.
QByteArray hostFrameIdJson(const QString &id);
qsizetype base64ChunkFrameSize(QByteArrayView idJson, qsizetype bytes);
void writeBase64ChunkFrame(char *out, QByteArrayView idJson, QByteArrayView bytes);

// Standard Base64 with padding written to `out`, which must hold
// 4 * ((bytes.size() + 2) / 3) characters.
void writeBase64(QByteArrayView bytes, char *out);
