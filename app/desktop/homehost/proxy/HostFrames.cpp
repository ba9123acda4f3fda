/*
 * Translates between the JSON messages of a proxied request and the values the proxy works with.
 * Incoming messages are read in two ways: a light pass that finds only the token in the first
 * bytes of a line, and a full conversion of a parsed message into a HostRequestMessage, with its
 * body decoded. Outgoing, small builders make the response frames, which carry the request's id. A
 * stateful decoder turns a byte stream's pieces into text.
 */
#include "desktop/homehost/proxy/HostFrames.h"

#include <nlohmann/json.hpp>

using OrderedJson = nlohmann::ordered_json;

namespace
{

// A header value: a text as it is, another scalar as its JSON form; nothing
// of a structure (no header holds one, and writing it out costs what its
// nesting costs).
std::optional<QString> frameScalarText(const OrderedJson &value)
{
    // The string must be tested first, since dump() would put quotes around it; true becomes
    // "true" and null becomes "null".
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_structured()) return std::nullopt;
    return QString::fromStdString(value.dump());
}

// Folds ASCII letters only, independent of locale; `lower` must already be in lower case or it
// can't match.
bool equalsIgnoringCase(const std::string &text, std::string_view lower)
{
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// Reads the start of a request line for its "headers" object's token, and
// stops there: no tree is built of what it reads.
class TokenPeek
{
public:
    // Stays empty until a string value of the token header is met; a header holding an empty
    // string still sets it.
    std::optional<std::string> token;

    bool null() { return _scalar(); }
    bool boolean(bool) { return _scalar(); }
    bool number_integer(OrderedJson::number_integer_t) { return _scalar(); }
    bool number_unsigned(OrderedJson::number_unsigned_t) { return _scalar(); }
    bool number_float(OrderedJson::number_float_t, const std::string &) { return _scalar(); }
    bool binary(OrderedJson::binary_t &) { return _scalar(); }
    bool string(std::string &value)
    {
        if (m_tokenNext) {
            // Returning false ends the parse here, so input cut off after the token does no harm.
            token = value;
            return false;
        }
        return _scalar();
    }
    bool key(std::string &name)
    {
        // Depth 1 is inside the message object, depth 2 inside one of its values. In
        // {"headers":{"X-Parvel-Token":"abc"}} the first key sets m_headersNext, the brace sets
        // m_inHeaders, the second key sets m_tokenNext and "abc" is taken. The same name nested
        // deeper, or in another object, is passed over.
        if (m_depth == 1) m_headersNext = name == "headers";
        if (m_depth == 2 && m_inHeaders) m_tokenNext = equalsIgnoringCase(name, "x-parvel-token");
        return true;
    }
    bool start_object(std::size_t)
    {
        ++m_depth;
        // Must read m_headersNext before the next line clears it: the flag speaks only of the
        // value right after its key.
        if (m_depth == 2 && m_headersNext) m_inHeaders = true;
        m_headersNext = m_tokenNext = false;
        return true;
    }
    bool end_object()
    {
        // Tested before the depth drops, so closing an object nested within "headers" doesn't
        // leave it.
        if (m_depth == 2) m_inHeaders = false;
        --m_depth;
        return true;
    }
    bool start_array(std::size_t)
    {
        ++m_depth;
        // Without this, the first string of a token given as an array would be taken for the
        // token.
        m_headersNext = m_tokenNext = false;
        return true;
    }
    bool end_array()
    {
        --m_depth;
        return true;
    }
    template <typename Exception> bool parse_error(std::size_t, const std::string &, const Exception &)
    {
        return false;
    }

private:
    bool _scalar()
    {
        m_headersNext = m_tokenNext = false;
        return true;
    }

    int m_depth = 0;
    bool m_headersNext = false;
    bool m_inHeaders = false;
    bool m_tokenNext = false;
};

bool isStrictBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

StrictBase64Result decodeStrictBase64(const QByteArray &text)
{
    // An empty text passes this and the loop and gives empty bytes without an error.
    if (text.size() % 4 != 0) return {{}, QStringLiteral("Invalid Base64 body: its length is not a multiple of 4")};
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '=') {
            // Padding may fill only the last two places: "QQ==" passes, "Q===" stops at its first
            // "=".
            if (i < text.size() - 2) return {{}, QStringLiteral("Invalid Base64 body: padding before the end")};
            ++padding;
            continue;
        }
        // Catches a character after padding, as in "QQ=A".
        if (padding > 0) return {{}, QStringLiteral("Invalid Base64 body: padding before the end")};
        if (!isStrictBase64Char(c))
            return {{}, QStringLiteral("Invalid Base64 body: invalid character at position %1").arg(i)};
    }
    // By default fromBase64 skips invalid characters silently, which is why the text is checked
    // first.
    return {QByteArray::fromBase64(text), std::nullopt};
}

std::optional<HostRequestMessage> HostRequestMessage::fromJson(const OrderedJson &message)
{
    // Without an id no answer could be matched to the request, so this is the one field whose
    // absence rejects the message; others of the wrong type keep their defaults.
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
        // So "api/x" becomes "/api/x".
        if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
        out.path = path;
    }
    if (const auto it = message.find("headers"); it != message.end() && it->is_object()) {
        for (const auto &[name, value] : it->items()) {
            QString text;
            if (value.is_array()) {
                QStringList parts;
                for (const OrderedJson &part : value)
                    if (const std::optional<QString> piece = frameScalarText(part)) parts.append(*piece);
                // ["a","b"] becomes "a,b"; nested structures are dropped, and an empty array still
                // yields a header with empty text.
                text = parts.join(QLatin1Char(','));
            } else if (const std::optional<QString> scalar = frameScalarText(value)) {
                text = *scalar;
            } else {
                continue;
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
            // "bodyEncoding" has to be read before this point, as it decides how the text is
            // taken.
            if (out.bodyEncoding == QLatin1String("base64")) {
                // fromRawData only borrows the JSON string's memory, which outlives this call.
                StrictBase64Result decoded =
                    decodeStrictBase64(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
                out.body = std::move(decoded.bytes);
                // A bad body doesn't reject the message: it comes back with an empty body and
                // bodyError set, so callers must check that first.
                out.bodyError = std::move(decoded.error);
            } else {
                out.body = QByteArray(text.data(), qsizetype(text.size()));
            }
        } else if (it->is_array()) {
            // An array is a list of byte values, of which the low eight bits are kept: 256 gives 0
            // and -1 gives 255. Items that aren't integers are skipped.
            for (const OrderedJson &byte : *it) {
                if (byte.is_number_integer() || byte.is_number_unsigned())
                    out.body.append(char(byte.get<long long>() & 0xff));
            }
        }
    }
    return out;
}

std::optional<QString> hostRequestTokenInPrefix(QByteArrayView prefix)
{
    TokenPeek peek;
    try {
        // The final false turns off the check for trailing input. A prefix that breaks off before
        // the token's closing quote ends in parse_error, leaving the token unset.
        OrderedJson::sax_parse(std::string_view(prefix.data(), std::size_t(prefix.size())), &peek,
                               OrderedJson::input_format_t::json, false);
    } catch (const OrderedJson::exception &) {
        return std::nullopt;
    }
    if (!peek.token) return std::nullopt;
    return QString::fromStdString(*peek.token);
}

namespace HostFrames
{

OrderedJson responseStart(const QString &id, int status, const QList<std::pair<QString, QString>> &headers)
{
    // Made an object explicitly, so that no headers gives {} and not null. A name that repeats
    // exactly keeps its last value.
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
    // "encoding" is what tells these pieces from those of textChunk, whose data is plain text.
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

// The flag keeps a leading byte order mark in the text, where the decoder would otherwise drop it.
Utf8PieceDecoder::Utf8PieceDecoder() : m_decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom) {}

QString Utf8PieceDecoder::decode(const QByteArray &piece)
{
    // An incomplete character at a piece's end is held for the next call: E2 82 then AC gives the
    // euro sign with the second piece. Each stream therefore needs its own decoder, fed in order.
    return m_decoder.decode(piece);
}
