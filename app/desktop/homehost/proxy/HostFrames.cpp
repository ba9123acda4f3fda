#include "desktop/homehost/proxy/HostFrames.h"

#include <nlohmann/json.hpp>

using OrderedJson = nlohmann::ordered_json;

namespace
{

QString frameScalarText(const OrderedJson &value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

bool isStrictBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

QString HostRequestMessage::header(const QString &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

StrictBase64Result decodeStrictBase64(const QByteArray &text)
{
    if (text.size() % 4 != 0) return {{}, QStringLiteral("Invalid Base64 body: its length is not a multiple of 4")};
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '=') {
            if (i < text.size() - 2) return {{}, QStringLiteral("Invalid Base64 body: padding before the end")};
            ++padding;
            continue;
        }
        if (padding > 0) return {{}, QStringLiteral("Invalid Base64 body: padding before the end")};
        if (!isStrictBase64Char(c))
            return {{}, QStringLiteral("Invalid Base64 body: invalid character at position %1").arg(i)};
    }
    return {QByteArray::fromBase64(text), std::nullopt};
}

std::optional<HostRequestMessage> HostRequestMessage::fromJson(const OrderedJson &message)
{
    const std::optional<QString> id = hostMessageIdOf(message);
    if (!id) return std::nullopt;
    HostRequestMessage out;
    out.id = *id;
    if (const auto it = message.find("method"); it != message.end() && it->is_string()) {
        const QString method = QString::fromStdString(it->get<std::string>()).toUpper();
        if (!method.isEmpty()) out.method = method;
    }
    if (const auto it = message.find("path"); it != message.end() && it->is_string()) {
        QString path = QString::fromStdString(it->get<std::string>());
        if (path.isEmpty()) path = QStringLiteral("/");
        if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
        out.path = path;
    }
    if (const auto it = message.find("headers"); it != message.end() && it->is_object()) {
        for (const auto &[name, value] : it->items()) {
            QString text;
            if (value.is_array()) {
                QStringList parts;
                for (const OrderedJson &part : value)
                    parts.append(frameScalarText(part));
                text = parts.join(QLatin1Char(','));
            } else {
                text = frameScalarText(value);
            }
            out.headers.append({QString::fromStdString(name), text});
        }
    }
    if (const auto it = message.find("bodyEncoding"); it != message.end() && it->is_string())
        out.bodyEncoding = QString::fromStdString(it->get<std::string>());
    if (const auto it = message.find("body"); it != message.end()) {
        if (it->is_string() && !it->get_ref<const std::string &>().empty()) {
            // A body may be hundreds of megabytes: it is copied once, into `body`.
            const std::string &text = it->get_ref<const std::string &>();
            out.bodyIsText = true;
            if (out.bodyEncoding == QLatin1String("base64")) {
                StrictBase64Result decoded =
                    decodeStrictBase64(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
                out.body = std::move(decoded.bytes);
                out.bodyError = std::move(decoded.error);
            } else {
                out.body = QByteArray(text.data(), qsizetype(text.size()));
            }
        } else if (it->is_array()) {
            for (const OrderedJson &byte : *it) {
                if (byte.is_number_integer() || byte.is_number_unsigned())
                    out.body.append(char(byte.get<long long>() & 0xff));
            }
        }
    }
    return out;
}

namespace HostFrames
{

OrderedJson responseStart(const QString &id, int status, const QList<std::pair<QString, QString>> &headers)
{
    OrderedJson head = OrderedJson::object();
    for (const auto &[name, value] : headers)
        head[name.toStdString()] = value.toStdString();
    return {{"type", "response-start"}, {"id", id.toStdString()}, {"status", status}, {"headers", head}};
}

OrderedJson textChunk(const QString &id, const QString &text)
{
    return {{"type", "response-chunk"}, {"id", id.toStdString()}, {"data", text.toStdString()}};
}

OrderedJson binaryChunk(const QString &id, const QByteArray &bytes)
{
    return {{"type", "response-chunk"},
            {"id", id.toStdString()},
            {"data", bytes.toBase64().toStdString()},
            {"encoding", "base64"}};
}

OrderedJson responseEnd(const QString &id)
{
    return {{"type", "response-end"}, {"id", id.toStdString()}};
}

OrderedJson responseError(const QString &id, int status, const QString &error)
{
    return {{"type", "response-error"}, {"id", id.toStdString()}, {"status", status}, {"error", error.toStdString()}};
}

OrderedJson pong()
{
    return {{"type", "pong"}};
}

QList<std::pair<QString, QString>> jsonHeaders()
{
    return {{QStringLiteral("content-type"), QStringLiteral("application/json")}};
}

} // namespace HostFrames

Utf8PieceDecoder::Utf8PieceDecoder() : m_decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom) {}

QString Utf8PieceDecoder::decode(const QByteArray &piece)
{
    return m_decoder.decode(piece);
}
