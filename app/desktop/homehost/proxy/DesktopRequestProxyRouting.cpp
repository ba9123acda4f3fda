// Route decisions, upstream error texts and the host status document of the
// request proxy: pure functions of the request and the back-ends record.
#include "desktop/homehost/proxy/DesktopRequestProxy.h"

#include "utils/JsonInput.h"

#include <QHash>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

using OrderedJson = nlohmann::ordered_json;

namespace
{

// One map for the whole process, so an override reaches every proxy until it is removed. It has no
// lock and relies on being used from one thread.
QHash<QString, int> &proxyBackendPortOverrides()
{
    static QHash<QString, int> ports;
    return ports;
}

// A missing override reads as 0 and gives the standard port: "ollama" stays at 11434 unless a test
// moved it.
int proxyFixedPort(const QString &kind, int standard)
{
    const int port = proxyBackendPortOverrides().value(kind, 0);
    return port > 0 ? port : standard;
}

// Matches by prefix, so queries and longer names pass too: "/api/embed" also covers
// "/api/embeddings".
bool isOllamaProxyPath(const QString &path)
{
    static const char *const prefixes[] = {"/api/chat", "/api/tags", "/api/show", "/api/generate",
                                           "/api/pull", "/api/ps",   "/api/embed"};
    for (const char *prefix : prefixes)
        if (path.startsWith(QLatin1String(prefix))) return true;
    return false;
}

// The same routes count with and without "/api". Cutting four characters leaves the slash, so
// "/api/history/5" is tested as "/history/5".
bool isComfyUiProxyPath(QString path)
{
    if (path.startsWith(QLatin1String("/api/"))) path = path.mid(4);
    // Compared whole, with the query forms in the list below; a bare "/ws" prefix would also catch
    // a path such as "/wsx".
    if (path == QLatin1String("/prompt") || path == QLatin1String("/interrupt") || path == QLatin1String("/ws"))
        return true;
    static const char *const prefixes[] = {"/prompt?", "/history",  "/view",        "/object_info",
                                           "/models",  "/userdata", "/v2/userdata", "/system_stats",
                                           "/queue",   "/ws?",      "/upload/"};
    for (const char *prefix : prefixes)
        if (path.startsWith(QLatin1String(prefix))) return true;
    return false;
}

// The first header of that name wins. A blank value looks the same as no header, so it leads to
// the default choice. The result is lower case, and resolveTarget compares it with lower-case
// names.
QString proxyBackendHeader(const DesktopRequestProxy::Headers &headers)
{
    for (const auto &[name, value] : headers)
        if (name.compare(QLatin1String("x-parvel-backend"), Qt::CaseInsensitive) == 0) return value.trimmed().toLower();
    return {};
}

// The top-level "model" and "stream" of a JSON object body, read in place: a
// chat body with large images costs nothing beside it, where a text copy, a
// UTF-16 copy and a parsed document cost about four bodies. As the whole
// document would give them: the last of a repeated key counts, and a body that
// is not one well-formed object, or nests deeper than outside documents may,
// gives nothing.
struct ProxyBodyFields {
    // Empty when the key is missing or its last value is not a string.
    std::optional<std::string> model;
    // Empty unless the last value is a bare true or false, so "stream": 1 does not count as
    // streaming.
    std::optional<bool> stream;
};

class ProxyBodyScanner
{
public:
    // Keeps pointers into the body, which must outlive the scanner. The fields found are copies
    // and may be kept.
    explicit ProxyBodyScanner(const QByteArray &body) : m_at(body.constData()), m_end(body.constData() + body.size()) {}

    // Good for one call, since the position is not reset. Text after the object makes the whole
    // body count as malformed, even if both fields were already found.
    std::optional<ProxyBodyFields> scan()
    {
        _space();
        // Starting from 0 puts the outermost object at depth 1, which is how _object recognises
        // the top-level keys.
        if (m_at == m_end || *m_at != '{' || !_value(0)) return std::nullopt;
        _space();
        if (m_at != m_end) return std::nullopt;
        return m_fields;
    }

private:
    void _space()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    // Skips white space before looking. On a mismatch the character stays unread, so the caller
    // can try another one.
    bool _take(char c)
    {
        _space();
        if (m_at == m_end || *m_at != c) return false;
        ++m_at;
        return true;
    }

    // A value inside `depth` containers.
    bool _value(int depth)
    {
        _space();
        if (m_at == m_end) return false;
        switch (*m_at) {
        case '{':
            return _object(depth + 1);
        case '[':
            return _array(depth + 1);
        case '"':
            // Checked but not copied, so a long Base64 image inside a message takes no extra
            // memory.
            return _string(nullptr);
        case 't':
            return _word("true");
        case 'f':
            return _word("false");
        case 'n':
            return _word("null");
        default:
            return _number();
        }
    }

    bool _object(int depth)
    {
        // The limit also bounds the recursion, since each container nests another call.
        if (depth > JsonInput::kMaxJsonDepth) return false;
        ++m_at;
        // The empty object is handled before the loop. After a comma the loop demands a key, so a
        // trailing comma is refused.
        if (_take('}')) return true;
        for (;;) {
            _space();
            std::string key;
            if (m_at == m_end || *m_at != '"' || !_string(depth == 1 ? &key : nullptr) || !_take(':')) return false;
            _space();
            if (depth == 1 && key == "model") {
                // Cleared before the value is read, so the last key decides even when it holds no
                // string: {"model":"a","model":5} gives no model.
                m_fields.model.reset();
                if (m_at != m_end && *m_at == '"') {
                    std::string model;
                    if (!_string(&model)) return false;
                    m_fields.model = std::move(model);
                } else if (!_value(depth)) {
                    return false;
                }
            } else if (depth == 1 && key == "stream") {
                // White space has been skipped already, so the slice holds exactly the value. A
                // quoted "true" keeps its quotes and is not taken for the literal.
                const char *from = m_at;
                if (!_value(depth)) return false;
                const std::string_view text(from, std::size_t(m_at - from));
                m_fields.stream.reset();
                if (text == "true" || text == "false") m_fields.stream = text == "true";
            } else if (!_value(depth)) {
                return false;
            }
            if (_take('}')) return true;
            if (!_take(',')) return false;
        }
    }

    bool _array(int depth)
    {
        // Same limit and same comma rule as for objects: in "[1,]" the closing bracket is tried as
        // a number and refused.
        if (depth > JsonInput::kMaxJsonDepth) return false;
        ++m_at;
        if (_take(']')) return true;
        for (;;) {
            if (!_value(depth)) return false;
            if (_take(']')) return true;
            if (!_take(',')) return false;
        }
    }

    // Looks only at its own letters. In "truex" the word passes and the caller then fails on the
    // x, finding no comma or bracket.
    bool _word(std::string_view word)
    {
        if (std::size_t(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word) return false;
        m_at += word.size();
        return true;
    }

    static int _hex(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads exactly four hex digits: "00e9" gives 14 * 16 + 9 = 233. The length is tested first,
    // so a cut-off escape does not read past the end.
    bool _unit(char32_t &unit)
    {
        if (m_end - m_at < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = _hex(*m_at++);
            if (digit < 0) return false;
            unit = unit * 16 + char32_t(digit);
        }
        return true;
    }

    // Writes one code point as one to four bytes: 0x20AC becomes E2 82 AC. _string passes no lone
    // surrogates, as it joins or refuses them first.
    static void _appendUtf8(std::string &out, char32_t code)
    {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    // A string from its opening quote on; its text into `out` when given.
    bool _string(std::string *out)
    {
        ++m_at;
        for (;;) {
            // Text up to the next quote, backslash or control character is appended in one piece.
            // The unsigned cast matters where char is signed: UTF-8 bytes from 0x80 up would be
            // negative and look like control characters.
            const char *plain = m_at;
            while (m_at != m_end && *m_at != '"' && *m_at != '\\' && static_cast<unsigned char>(*m_at) >= 0x20)
                ++m_at;
            if (out) out->append(plain, std::size_t(m_at - plain));
            // An unclosed string and a raw control character both end the scan; what remains is a
            // quote or a backslash.
            if (m_at == m_end || static_cast<unsigned char>(*m_at) < 0x20) return false;
            if (*m_at++ == '"') return true;
            if (m_at == m_end) return false;
            const char escape = *m_at++;
            // The two texts are matched by position, so their order must agree: 'n' is at index 5,
            // and so is the line feed.
            static constexpr std::string_view kSimple = "\"\\/bfnrt";
            static constexpr std::string_view kMeant = "\"\\/\b\f\n\r\t";
            if (const std::size_t at = kSimple.find(escape); at != std::string_view::npos) {
                if (out) *out += kMeant[at];
                continue;
            }
            if (escape != 'u') return false;
            char32_t code = 0;
            if (!_unit(code)) return false;
            // A low surrogate may only follow a high one, so one standing first is refused.
            if (code >= 0xDC00 && code <= 0xDFFF) return false;
            if (code >= 0xD800 && code <= 0xDBFF) {
                char32_t low = 0;
                if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u') return false;
                m_at += 2;
                if (!_unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
                // Joins a surrogate pair: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            if (out) _appendUtf8(*out, code);
        }
    }

    // At least one digit is required, which refuses "1.", "1e" and a lone minus sign.
    bool _digits()
    {
        const char *from = m_at;
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        return m_at != from;
    }

    // A number as JSON writes it, refused beyond a double's range as the
    // document's parser refuses it (a number too small for one is zero there).
    bool _number()
    {
        const char *from = m_at;
        if (m_at != m_end && *m_at == '-') ++m_at;
        if (m_at == m_end) return false;
        const char *integer = m_at;
        // A leading zero stands alone. In "012" the number ends after the 0, and the caller
        // refuses the 1.
        if (*m_at == '0') {
            ++m_at;
        } else if (!_digits()) {
            return false;
        }
        const char *integerEnd = m_at;
        // Without a decimal point the fraction stays an empty range.
        const char *fraction = m_at;
        if (m_at != m_end && *m_at == '.') {
            fraction = ++m_at;
            if (!_digits()) return false;
        }
        const char *fractionEnd = m_at;
        qint64 exponent = 0;
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            ++m_at;
            const bool negative = m_at != m_end && *m_at == '-';
            if (m_at != m_end && (*m_at == '+' || *m_at == '-')) ++m_at;
            const char *digits = m_at;
            if (!_digits()) return false;
            // Stops adding digits once the exponent reaches 1000000, so it stays below ten million
            // and an endless row of digits can't overflow it.
            for (const char *c = digits; c != m_at && exponent < 1000000; ++c)
                exponent = exponent * 10 + (*c - '0');
            if (negative) exponent = -exponent;
        }
        double value = 0;
        // The value itself is not used. Both overflow and underflow give this error, so the code
        // below has to tell them apart.
        if (std::from_chars(from, m_at, value).ec != std::errc::result_out_of_range) return true;
        // Out of range: too large, or too small, by its order of magnitude.
        while (integer != integerEnd && *integer == '0')
            ++integer;
        // Counts the integer digits without leading zeros; with none left, the zeros after the
        // point count as negative. "1e400" gives 1 + 400 = 401 and is refused, "0.001e-400" gives
        // -2 - 400 = -402 and is accepted.
        qint64 magnitude = integerEnd - integer;
        if (magnitude == 0) {
            const char *firstDigit = fraction;
            while (firstDigit != fractionEnd && *firstDigit == '0')
                ++firstDigit;
            magnitude = -qint64(firstDigit - fraction);
        }
        return magnitude + exponent <= 0;
    }

    // The next unread byte. Each step tests it against m_end before reading, as the body may stop
    // anywhere.
    const char *m_at;
    const char *m_end;
    ProxyBodyFields m_fields;
};

std::optional<ProxyBodyFields> proxyBodyFields(const QByteArray &body)
{
    return ProxyBodyScanner(body).scan();
}

// Gives nothing for a result that is not an object, so the error texts below fall back to the
// plain body.
std::optional<OrderedJson> parseProxyJsonObject(const QString &text)
{
    const OrderedJson parsed = JsonInput::parse<OrderedJson>(text.toStdString(), false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

// Strings come out without quotes; other values are shown as JSON, so an error message of 42 reads
// "42".
QString proxyJsonText(const OrderedJson &value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

} // namespace

// A port of zero or less removes the override. The map is shared by the process, so a test has to
// restore what it changed.
void DesktopRequestProxy::setBackendPortForTesting(const QString &kind, int port)
{
    if (port > 0)
        proxyBackendPortOverrides().insert(kind, port);
    else
        proxyBackendPortOverrides().remove(kind);
}

int DesktopRequestProxy::localBackendPort(const QString &kind, int standard)
{
    return proxyFixedPort(kind, standard);
}

QString DesktopRequestProxy::normalizedRequestPath(const QString &path)
{
    // Dot segments are resolved here, before any route is chosen: a server
    // behind us resolves them too, so "/history/../../x" must be routed (and
    // forwarded) as the "/x" it becomes. A segment spelled with %2E counts.
    const qsizetype question = path.indexOf(QLatin1Char('?'));
    const QString pathPart = question >= 0 ? path.left(question) : path;
    const QString query = question >= 0 ? path.mid(question) : QString();
    // Decodes %2E in a copy used only for the comparison; an ordinary segment such as "a%2Eb"
    // keeps its spelling in the result.
    const auto dotsOf = [](const QString &segment) {
        QString plain = segment;
        plain.replace(QLatin1String("%2e"), QLatin1String("."), Qt::CaseInsensitive);
        if (plain == QLatin1String(".")) return 1;
        if (plain == QLatin1String("..")) return 2;
        return 0;
    };
    // For "/history/../../x?y=1" the list goes from [history] to empty, stays empty at the second
    // "..", and ends as [x], which gives "/x?y=1".
    const QStringList segments = pathPart.split(QLatin1Char('/'));
    QStringList out;
    bool changed = false;
    // segments[0] is the empty text before the leading "/".
    for (qsizetype i = 1; i < segments.size(); ++i) {
        const QString &segment = segments.at(i);
        const bool last = i == segments.size() - 1;
        const int dots = dotsOf(segment);
        if (dots == 0) {
            out.append(segment);
            continue;
        }
        changed = true;
        // A ".." at the root has nothing to remove and is dropped, so the path can't climb above
        // "/".
        if (dots == 2 && !out.isEmpty()) out.removeLast();
        // "/a/.." and "/a/." end in a folder: keep the trailing "/".
        if (last) out.append(QString());
    }
    // A path without dot segments comes back exactly as it came. The rebuilt form starts at
    // segment 1 and writes its own leading slash.
    if (!changed) return path;
    return QLatin1Char('/') + out.join(QLatin1Char('/')) + query;
}

// Gives the bare route for comparisons, always with a leading slash; an empty path becomes "/".
QString DesktopRequestProxy::pathOnlyOf(const QString &path)
{
    QString out = path.section(QLatin1Char('?'), 0, 0);
    if (out.isEmpty()) out = QStringLiteral("/");
    if (!out.startsWith(QLatin1Char('/'))) out.prepend(QLatin1Char('/'));
    // Takes off a "/s/<segment>" prefix: "/s/abc/v1/models" becomes "/v1/models". "/s/abc" with
    // nothing behind it does not match and stays.
    static const QRegularExpression session(QStringLiteral("^/s/[^/]+(/.*)$"));
    const QRegularExpressionMatch match = session.match(out);
    if (match.hasMatch()) out = match.captured(1);
    return out;
}

bool DesktopRequestProxy::isSyncPath(const QString &path)
{
    return pathOnlyOf(path) == QLatin1String("/parvel/sync");
}

bool DesktopRequestProxy::isHostStatusPath(const QString &path)
{
    return pathOnlyOf(path) == QLatin1String("/parvel/host-status");
}

// Media paths decide first, then the back-end header, then the default. An empty result means that
// the wanted server is not shared or not known. The path is compared as given, so one still
// carrying a "/s/" prefix matches no media route.
std::optional<DesktopProxyTarget> DesktopRequestProxy::resolveTarget(const QString &path, const Headers &headers,
                                                                     const DesktopRelayBackends &backends)
{
    const QString loopback = QStringLiteral("127.0.0.1");
    const auto builtin = [&]() -> std::optional<DesktopProxyTarget> {
        if (!backends.advertiseBuiltin) return std::nullopt;
        // Port 0 is only a placeholder; the runtime knows the port that the built-in server really
        // uses.
        return DesktopProxyTarget{ProviderKind::parvelDesktop, loopback, 0};
    };
    if (path.startsWith(QLatin1String("/tts/"))) {
        // Media paths do not fall through: with the server unavailable the request is refused and
        // not sent to a chat back-end, whatever its header says.
        if (!backends.kokoroReady) return std::nullopt;
        return DesktopProxyTarget{HostMediaServer::kokoro, backends.kokoroHost, backends.kokoroPort};
    }
    if (path.startsWith(QLatin1String("/sdapi/"))) {
        if (!backends.hasA1111()) return std::nullopt;
        return DesktopProxyTarget{HostMediaServer::a1111, backends.a1111Host.trimmed(), backends.a1111Port};
    }
    // Stands before the header test, so "/models" and "/queue" mean ComfyUI even when a header
    // names another back-end. "/v1/models" is not matched and goes on.
    if (isComfyUiProxyPath(path)) {
        if (!backends.hasComfyUi()) return std::nullopt;
        return DesktopProxyTarget{HostMediaServer::comfyui, backends.comfyUiHost.trimmed(), backends.comfyUiPort};
    }
    const QString header = proxyBackendHeader(headers);
    if (header == QLatin1String("parveldesktop") || header == QLatin1String("builtin")) return builtin();
    // The sharing test comes first, so naming a back-end in the header does not open one that is
    // switched off. Port overrides are looked up by the kind's name, the same text that
    // setBackendPortForTesting takes.
    const auto fixed = [&](ProviderKind kind, int standard, bool advertised) -> std::optional<DesktopProxyTarget> {
        if (!advertised) return std::nullopt;
        return DesktopProxyTarget{kind, loopback, proxyFixedPort(ProviderKinds::name(kind), standard)};
    };
    if (header == QLatin1String("ollama")) return fixed(ProviderKind::ollama, 11434, backends.advertiseOllama);
    // Ollama's own paths without a back-end header go to Ollama only while it
    // is shared: a phone must not reach a server the user did not offer.
    if (header.isEmpty() && isOllamaProxyPath(path))
        return fixed(ProviderKind::ollama, 11434, backends.advertiseOllama);
    if (header == QLatin1String("omlx")) return fixed(ProviderKind::omlx, 8000, backends.advertiseOmlx);
    if (header == QLatin1String("jan")) return fixed(ProviderKind::jan, 1337, backends.advertiseJan);
    if (header == QLatin1String("unsloth")) return fixed(ProviderKind::unsloth, 8888, backends.advertiseUnsloth);
    if (header == QLatin1String("lmstudio") || header.isEmpty()) {
        // Sharing was tested just before, hence the plain true. If LM Studio is not shared, the
        // built-in model takes its requests, provided that it is shared itself.
        if (backends.advertiseLmStudio) return fixed(ProviderKind::lmStudio, 1234, true);
        return builtin();
    }
    // An unknown back-end name gets no target, not the default one.
    return std::nullopt;
}

// The method and route are tested before the body, so the scan runs only for chat posts. A
// malformed body or a missing "stream" counts as not streaming.
bool DesktopRequestProxy::isStreamingChatRequest(const QString &method, const QString &path, const QByteArray &body)
{
    if (method != QLatin1String("POST")) return false;
    const QString route = pathOnlyOf(path);
    if (route != QLatin1String("/v1/chat/completions") && route != QLatin1String("/chat/completions")) return false;
    const std::optional<ProxyBodyFields> fields = proxyBodyFields(body);
    return fields && fields->stream.value_or(false);
}

// A blank name counts as none, so {"model":"  "} leads to no switch. The result is trimmed.
std::optional<QString> DesktopRequestProxy::requestedModelOf(const QByteArray &body)
{
    const std::optional<ProxyBodyFields> fields = proxyBodyFields(body);
    if (!fields || !fields->model) return std::nullopt;
    const QString trimmed = QString::fromStdString(*fields->model).trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

// Takes the first text it finds: error.message, then "error" as a string, then a top-level
// "message", then the body itself, and last a general sentence with the status.
// {"error":{"message":"No memory"}} gives "No memory".
QString DesktopRequestProxy::sseErrorMessage(int status, const QString &body)
{
    if (const std::optional<OrderedJson> object = parseProxyJsonObject(body)) {
        const auto error = object->find("error");
        if (error != object->end() && error->is_object() && error->contains("message") &&
            !(*error)["message"].is_null())
            return proxyJsonText((*error)["message"]);
        if (error != object->end() && error->is_string() && !error->get_ref<const std::string &>().empty())
            return QString::fromStdString(error->get<std::string>());
        const auto message = object->find("message");
        if (message != object->end() && !message->is_null()) return proxyJsonText(*message);
    }
    const QString trimmed = body.trimmed();
    // A longer body, such as a whole HTML page, is not shown to the user; the general sentence
    // takes its place.
    if (!trimmed.isEmpty() && trimmed.size() <= 500) return trimmed;
    return QStringLiteral("The model server on this computer answered HTTP %1.").arg(status);
}

// The given message always stays; the upstream's error object only adds to it. With
// {"message":"x","code":7,"type":"oom"} upstream, the event keeps our message, gains code 7 and
// takes the type "oom".
QString DesktopRequestProxy::sseErrorEvent(const QString &message, const QString &upstreamBody)
{
    OrderedJson error{{"message", message.toStdString()}, {"type", "runtime_error"}};
    if (const std::optional<OrderedJson> object = parseProxyJsonObject(upstreamBody)) {
        const auto upstream = object->find("error");
        if (upstream != object->end() && upstream->is_object()) {
            for (const auto &[key, value] : upstream->items())
                if (!error.contains(key)) error[key] = value;
            // The type is the one field that may be replaced, and only by a string that is not
            // empty; otherwise "runtime_error" stays.
            const auto type = upstream->find("type");
            if (type != upstream->end() && type->is_string() && !type->get_ref<const std::string &>().empty())
                error["type"] = *type;
        }
    }
    const OrderedJson event{{"error", error}};
    // The JSON is written on one line, with line breaks inside strings escaped. A raw line break
    // would split the event, which the blank line at the end closes.
    return QStringLiteral("data: ") +
           QString::fromStdString(event.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)) +
           QStringLiteral("\n\n");
}

// The order is fixed and goes unchanged into the status document. The names also serve as keys for
// the reachable table there.
QStringList DesktopRequestProxy::advertisedBackendNames(const DesktopRelayBackends &backends)
{
    QStringList names;
    if (backends.advertiseBuiltin) names << QStringLiteral("parvelDesktop");
    if (backends.advertiseLmStudio) names << QStringLiteral("lmStudio");
    if (backends.advertiseOllama) names << QStringLiteral("ollama");
    if (backends.advertiseOmlx) names << QStringLiteral("omlx");
    if (backends.advertiseJan) names << QStringLiteral("jan");
    if (backends.advertiseUnsloth) names << QStringLiteral("unsloth");
    return names;
}

OrderedJson DesktopRequestProxy::hostStatusPayload(const DesktopRelayBackends &backends, bool runtimeRunning)
{
    const QStringList names = advertisedBackendNames(backends);
    OrderedJson backendList = OrderedJson::array();
    for (const QString &name : names)
        backendList.push_back(name.toStdString());
    OrderedJson reachable = OrderedJson::object();
    for (auto it = backends.reachable.cbegin(); it != backends.reachable.cend(); ++it)
        reachable[it.key().toStdString()] = it.value();
    // A shared back-end without a known state is reported as not reachable, so each listed name
    // has an entry. Entries for back-ends that are not shared are kept as well.
    for (const QString &name : names)
        if (!reachable.contains(name.toStdString())) reachable[name.toStdString()] = false;
    // Kokoro is not among the advertised names, so it gets no false entry from the loop above.
    if (backends.kokoroReady) reachable["kokoro"] = true;
    OrderedJson lan = OrderedJson::array();
    for (const QString &url : backends.lan)
        lan.push_back(url.toStdString());
    OrderedJson payload{{"ok", true},
                        {"host", "parvelDesktop"},
                        {"platform", "linux"},
                        {"backends", backendList},
                        {"reachable", reachable},
                        {"kokoroReady", backends.kokoroReady},
                        {"runtimeRunning", runtimeRunning},
                        {"connectVersion", "2.1.0"},
                        {"capabilities", {"cancel", "utf8Stream", "modelSwitch", "syncManifest"}},
                        {"lan", lan}};
    // Left out when unknown; a reader finds no key instead of an empty value.
    if (backends.lanFingerprint && !backends.lanFingerprint->isEmpty())
        payload["lanFingerprint"] = backends.lanFingerprint->toStdString();
    return payload;
}

// Minutes are rounded down: 59 gives "59 s", 60 and 119 both give "1 minute", 600 gives "10
// minutes".
QString DesktopRequestProxy::_humanDuration(std::optional<int> seconds)
{
    if (!seconds) return QStringLiteral("a long time");
    if (*seconds < 60) return QStringLiteral("%1 s").arg(*seconds);
    const int minutes = *seconds / 60;
    return QStringLiteral("%1 minute%2").arg(minutes).arg(minutes == 1 ? QString() : QStringLiteral("s"));
}

// Picks the text by the kind of failure: a refused connection tells the user to start the server,
// a time-out says how long it was silent, and the rest show the failure's own message. A kind
// missing from the table, such as "jan", appears under its own name.
QString DesktopRequestProxy::_friendlyBackendError(const QString &kind, const UpstreamFailure &failure)
{
    static const QHash<QString, QString> names{{QStringLiteral("parvelDesktop"), QStringLiteral("Parvel Zudu")},
                                               {QStringLiteral("lmStudio"), QStringLiteral("LM Studio")},
                                               {QStringLiteral("ollama"), QStringLiteral("Ollama")},
                                               {QStringLiteral("omlx"), QStringLiteral("oMLX")},
                                               {QStringLiteral("a1111"), QStringLiteral("AUTOMATIC1111 / Forge")},
                                               {QStringLiteral("comfyui"), QStringLiteral("ComfyUI")},
                                               {QStringLiteral("kokoro"), QStringLiteral("Kokoro TTS")}};
    const QString name = names.value(kind, kind);
    // Either a known error code or the word "refused" in the message is enough, but only for a
    // socket failure.
    if (failure.kind == UpstreamFailure::Kind::socket &&
        (failure.osError == 61 || failure.osError == 111 || failure.osError == 10061 ||
         failure.message.toLower().contains(QLatin1String("refused"))))
        return QStringLiteral(
                   "%1 isn't running on this computer. Start it (or turn it off in Share with phone), then try "
                   "again.")
            .arg(name);
    if (failure.kind == UpstreamFailure::Kind::timeout)
        return QStringLiteral("%1 stopped responding on this computer (no data for %2).")
            .arg(name, _humanDuration(failure.seconds));
    // Both values are filled in by one call, so a "%1" or "%2" inside the failure's message is not
    // replaced in turn.
    return QStringLiteral("%1 not reachable: %2").arg(name, failure.message);
}
