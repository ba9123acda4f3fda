#include "utils/LogRedaction.h"
#include "utils/JsonInput.h"
#include "utils/TextCut.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace
{

const QString kRedacted = QStringLiteral("[redacted]");

// One log line never grows past this (a deeply nested body pretty-prints to
// many times its own size).
constexpr qsizetype kMaxLogLineChars = 200000;
// Values nested deeper than this are not walked (their parse already refused
// deeper input; this bounds values built around parsed ones too).
constexpr int kMaxRedactDepth = JsonInput::kMaxJsonDepth + 32;

ordered_json redactJsonAt(const ordered_json &value, const QString &parentKey, int depth);

// Compiled once, on first use. Beyond the classic header and key names, the
// ElevenLabs key header, cookies and the camel-case key forms of our own
// settings JSON are secrets too. The separators are possessive so that a
// second pass cannot re-match "Name: [redacted]" by giving back the blank.
const QRegularExpression &jsonSecretKey()
{
    static const QRegularExpression re(
        QStringLiteral(
            R"RX(("(?:Authorization|authorization|api[_-]?key|apiToken|api_token|token|CF-Access-Client-Secret|cfAccessClientSecret|X-Api-Key|xi-api-key|X-Parvel-Token|X-Goog-Api-Key|access_token|id_token|refresh_token|password|secret|cookie|set-cookie)"\s*+:\s*+")([^"\\]*(?:\\.[^"\\]*)*)("))RX"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &httpAuthHeader()
{
    static const QRegularExpression re(
        QStringLiteral(
            R"RX(((?:Authorization|CF-Access-Client-Secret|X-Api-Key|xi-api-key|X-Parvel-Token|X-Goog-Api-Key|Set-Cookie|Cookie)[ \t]*+:[ \t]*+)(?!\[redacted\])[^\r\n]+$)RX"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    return re;
}

const QRegularExpression &secretQueryParam()
{
    static const QRegularExpression re(
        QStringLiteral(
            R"RX(([?&](?:token|key|api_key|apikey|access_token|secret|password)=)(?!\[redacted\])[^&#\s"'<>]+)RX"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A pairing's relay session segment and its token pairs ("t", "ek", "session"
// in a query or a link's fragment): the session alone may serve as the token.
const QRegularExpression &relaySessionSegment()
{
    static const QRegularExpression re(QStringLiteral(R"RX((/s/)(?!\[redacted\])[A-Za-z0-9_-]+)RX"));
    return re;
}

const QRegularExpression &pairingSecretParam()
{
    static const QRegularExpression re(QStringLiteral(R"RX(([?&#](?:t|ek|session)=)(?!\[redacted\])[^&#\s"'<>]+)RX"));
    return re;
}

const QRegularExpression &bearerToken()
{
    static const QRegularExpression re(QStringLiteral(R"RX(Bearer\s+[A-Za-z0-9\-._~+/]+=*)RX"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &jwt()
{
    static const QRegularExpression re(
        QStringLiteral(R"RX(\beyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\b)RX"));
    return re;
}

const QSet<QString> &alwaysSecretKeys()
{
    static const QSet<QString> keys{QStringLiteral("authorization"),
                                    QStringLiteral("api-token"),
                                    QStringLiteral("api_token"),
                                    QStringLiteral("apitoken"),
                                    QStringLiteral("api_key"),
                                    QStringLiteral("apikey"),
                                    QStringLiteral("cf-access-client-secret"),
                                    QStringLiteral("cfaccessclientsecret"),
                                    QStringLiteral("x-api-key"),
                                    QStringLiteral("xi-api-key"),
                                    QStringLiteral("x-parvel-token"),
                                    QStringLiteral("x-goog-api-key"),
                                    QStringLiteral("x-auth-token"),
                                    QStringLiteral("cookie"),
                                    QStringLiteral("set-cookie"),
                                    QStringLiteral("access_token"),
                                    QStringLiteral("id_token"),
                                    QStringLiteral("refresh_token"),
                                    QStringLiteral("token"),
                                    QStringLiteral("password"),
                                    QStringLiteral("secret")};
    return keys;
}

const QSet<QString> &harmlessHeaderNames()
{
    static const QSet<QString> keys{
        QStringLiteral("accept"),     QStringLiteral("accept-encoding"),      QStringLiteral("cache-control"),
        QStringLiteral("connection"), QStringLiteral("content-length"),       QStringLiteral("content-type"),
        QStringLiteral("host"),       QStringLiteral("mcp-protocol-version"), QStringLiteral("user-agent")};
    return keys;
}

const QSet<QString> &longTextKeys()
{
    static const QSet<QString> keys{QStringLiteral("system_prompt"), QStringLiteral("input"),
                                    QStringLiteral("content"),       QStringLiteral("prompt"),
                                    QStringLiteral("text"),          QStringLiteral("data_url"),
                                    QStringLiteral("image_url")};
    return keys;
}

int keepFor(qsizetype n)
{
    const auto keep = static_cast<qsizetype>(std::llround(double(n) * 0.01));
    return static_cast<int>(std::clamp<qsizetype>(keep, 64, 200));
}

QString cutAround(const QString &text, int keep)
{
    const qsizetype n = text.size();
    const int head = (2 * keep) / 3;
    const int tail = keep - head;
    // Cut on whole characters: a split pair would not survive the UTF-8 log file.
    const QString first = cutUtf16Safe(text, head);
    const QString last = tailUtf16Safe(text, tail);
    return first + QStringLiteral("…[") + QString::number(n - first.size() - last.size()) +
           QStringLiteral(" chars trimmed]…") + last;
}

QString trimOneLine(const QString &line)
{
    if (line.size() <= 600 || line.contains(QLatin1String(" chars trimmed]"))) {
        return line;
    }
    return cutAround(line, keepFor(line.size()));
}

QString trimLongLine(const QString &text)
{
    if (!text.contains(QLatin1Char('\n'))) {
        return trimOneLine(text);
    }
    QStringList parts = text.split(QLatin1Char('\n'));
    for (auto &part : parts)
        part = trimOneLine(part);
    return parts.join(QLatin1Char('\n'));
}

QString trimLogString(const QString &text, const QString &key)
{
    const qsizetype n = text.size();
    if (text.contains(QLatin1String(" chars trimmed]")) || text.contains(QLatin1String("[omitted "))) {
        return text;
    }
    if (text.startsWith(QLatin1String("data:"))) {
        const qsizetype i = text.indexOf(QLatin1String("base64,"));
        if (i >= 0) {
            return text.left(i + 7) + QStringLiteral("[omitted ") + QString::number(n - i - 7) +
                   QStringLiteral(" chars]");
        }
    }
    if (!longTextKeys().contains(key.toLower()) && n <= 600) return text;
    if (n <= 64) return text;
    const int keep = keepFor(n);
    if (n <= keep) return text;
    return cutAround(text, keep);
}

QString redactStringLeaf(const QString &text)
{
    const QString t = text.trimmed();
    // Compared in place: a request body's long texts are not lower-cased whole for a prefix.
    if (t.startsWith(QLatin1String("bearer "), Qt::CaseInsensitive)) return QStringLiteral("Bearer [redacted]");
    if (jwt().match(t).hasMatch()) return QStringLiteral("[redacted-jwt]");
    return text;
}

QString toQ(const std::string &s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string toStd(const QString &s)
{
    return s.toStdString();
}

ordered_json redactJsonEntry(const QString &key, bool underHeaders, const ordered_json &value, int depth)
{
    const QString k = key.toLower();
    const bool secret = alwaysSecretKeys().contains(k) || (underHeaders && !harmlessHeaderNames().contains(k));
    if (secret) {
        if (value.is_null()) return value;
        if (value.is_string() && value.get_ref<const std::string &>().empty()) return value;
        return toStd(kRedacted);
    }
    ordered_json r = redactJsonAt(value, key, depth);
    if (r.is_string()) {
        return toStd(trimLogString(toQ(r.get_ref<const std::string &>()), key));
    }
    return r;
}

std::string dumpPretty(const ordered_json &value)
{
    return value.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<QString> trimJsonBlobIfPossible(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    if (start >= text.size() || (text.at(start) != QLatin1Char('{') && text.at(start) != QLatin1Char('['))) {
        return std::nullopt;
    }
    const std::string raw = text.mid(start).toStdString();
    ordered_json decoded = JsonInput::parse<ordered_json>(raw, false);
    if (decoded.is_discarded()) return std::nullopt;
    return toQ(dumpPretty(redactSecretsInJson(decoded)));
}

ordered_json redactJsonAt(const ordered_json &value, const QString &parentKey, int depth)
{
    if ((value.is_object() || value.is_array()) && depth >= kMaxRedactDepth) {
        return "[nested too deep]";
    }
    if (value.is_object()) {
        const bool underHeaders = !parentKey.isNull() && parentKey.toLower() == QLatin1String("headers");
        ordered_json out = ordered_json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            out[it.key()] = redactJsonEntry(toQ(it.key()), underHeaders, it.value(), depth + 1);
        }
        return out;
    }
    if (value.is_array()) {
        ordered_json out = ordered_json::array();
        for (const auto &item : value)
            out.push_back(redactJsonAt(item, parentKey, depth + 1));
        return out;
    }
    if (value.is_string()) {
        return toStd(redactStringLeaf(toQ(value.get_ref<const std::string &>())));
    }
    return value;
}

// A line over the cap keeps its head and tail, like a long string value.
QString capLogLine(const QString &text)
{
    if (text.size() <= kMaxLogLineChars) return text;
    return cutAround(text, int(kMaxLogLineChars / 2));
}

QString redactPatterns(const QString &text)
{
    QString out = text;
    out.replace(jsonSecretKey(), QStringLiteral("\\1[redacted]\\3"));
    out.replace(httpAuthHeader(), QStringLiteral("\\1[redacted]"));
    out.replace(secretQueryParam(), QStringLiteral("\\1[redacted]"));
    out.replace(relaySessionSegment(), QStringLiteral("\\1[redacted]"));
    out.replace(pairingSecretParam(), QStringLiteral("\\1[redacted]"));
    out.replace(bearerToken(), QStringLiteral("Bearer [redacted]"));
    out.replace(jwt(), QStringLiteral("[redacted-jwt]"));
    return out;
}

QString redactOnce(const QString &text)
{
    const QString patterned = redactPatterns(text);
    // Decoded strings are written back unescaped, and a cut can join text into
    // a new match: the patterns run again over whatever was rewritten.
    if (auto blob = trimJsonBlobIfPossible(patterned)) return capLogLine(redactPatterns(*blob));
    const QString trimmed = redactPatterns(trimLongLine(patterned));
    // A cut inside a long string can leave valid JSON; it is then treated as
    // the JSON it now is, as a later pass over the line would.
    if (trimmed != patterned) {
        if (auto blob = trimJsonBlobIfPossible(trimmed)) return capLogLine(redactPatterns(*blob));
    }
    return capLogLine(trimmed);
}

} // namespace

ordered_json redactSecretsInJson(const ordered_json &value, const QString &parentKey)
{
    return redactJsonAt(value, parentKey, 0);
}

QString jsonEncodeForLog(const ordered_json &map)
{
    return capLogLine(toQ(dumpPretty(redactSecretsInJson(map))));
}

QString redactLogSecrets(const QString &text)
{
    if (text.isEmpty()) return text;
    // Each pass is built to be stable, and the cuts and rewrites interact in
    // ways no single pass foresees; passes repeat until nothing changes (in
    // practice the second one confirms), so running the filter again over its
    // own output, as the log does, changes nothing.
    QString out = redactOnce(text);
    // A line the pass left as it was is already stable (most lines).
    if (out == text) return out;
    for (int pass = 0; pass < 4; ++pass) {
        QString again = redactOnce(out);
        if (again == out) break;
        out = std::move(again);
    }
    return out;
}

bool isHarmlessHeaderName(const QString &name)
{
    return harmlessHeaderNames().contains(name.toLower());
}
