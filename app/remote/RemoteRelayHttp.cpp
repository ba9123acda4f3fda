/*
 * Reads a pairing link into a RemoteConnectionInfo and turns HTTP results into sentences for the
 * user. parseRelayUrl checks the address first, gathers the query and then the fragment into one
 * map, and fills the record from it under the same loopback and LAN rules as the JSON payload.
 * httpErrorMessage picks a text from the answer's body, tests it for a refused token and only then
 * rewords it.
 */
#include "remote/RemoteRelayHttp.h"

#include "models/ProviderKind.h"
#include "utils/CertificateFingerprint.h"
#include "utils/JsonInput.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace RemoteRelayHttp
{

namespace
{

// Form-encoded pairs ("+" for a space, percent escapes), later pairs win.
void addRelayPairs(QMap<QString, QString> &into, const QString &encoded)
{
    for (const QString &pair : encoded.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        QString key = equals < 0 ? pair : pair.left(equals);
        QString value = equals < 0 ? QString() : pair.mid(equals + 1);
        // Plus signs are replaced before the percent escapes are decoded; the other way round an
        // escaped real plus would become a space too. "a%2Bb+c" gives "a+b c".
        key.replace(QLatin1Char('+'), QLatin1Char(' '));
        value.replace(QLatin1Char('+'), QLatin1Char(' '));
        into.insert(QUrl::fromPercentEncoding(key.toUtf8()), QUrl::fromPercentEncoding(value.toUtf8()));
    }
}

// Presence decides, not content: an empty first name still hides the second, so "b=&backends=x"
// reads as an empty text.
std::optional<QString> relayPairOf(const QMap<QString, QString> &pairs, const char *first, const char *second = nullptr)
{
    if (pairs.contains(QLatin1String(first))) return pairs.value(QLatin1String(first));
    if (second && pairs.contains(QLatin1String(second))) return pairs.value(QLatin1String(second));
    return std::nullopt;
}

QString replaceConnectNames(QString text)
{
    // The order counts. The "or" phrase must go before the name is changed, or it would no longer
    // match, and the last rule matches text that the second may just have produced.
    text.replace(QStringLiteral(" or Parvel Connect"), QString());
    text.replace(QStringLiteral("Parvel Connect"), QStringLiteral("Parvel Zudu"));
    text.replace(QStringLiteral("Open Parvel Zudu on your computer."),
                 QStringLiteral("Open Share with phone in Parvel Zudu and wait until it says Connected."));
    return text;
}

} // namespace

std::optional<RemoteConnectionInfo> parseRelayUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;
    if (url.host().isEmpty()) return std::nullopt;
    // The token rides on every request: a plain-http link only to this machine.
    if (scheme == QLatin1String("http") && !isLoopbackHost(url.host())) return std::nullopt;
    static const QRegularExpression session(QStringLiteral("/s/([A-Za-z0-9_-]+)"));
    const QRegularExpressionMatch match = session.match(url.path(QUrl::FullyEncoded));
    if (!match.hasMatch() || match.captured(1).isEmpty()) return std::nullopt;
    const QString relayId = match.captured(1);

    QMap<QString, QString> pairs;
    addRelayPairs(pairs, url.query(QUrl::FullyEncoded));
    // Inserting replaces an earlier value, so the fragment has to be read last to win.
    if (!url.fragment(QUrl::FullyEncoded).isEmpty()) addRelayPairs(pairs, url.fragment(QUrl::FullyEncoded));

    RemoteConnectionInfo info;
    QString host = url.host(QUrl::FullyEncoded);
    // QUrl gives an IPv6 host without brackets; without them its colons would run into the port.
    if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
    info.url = scheme + QStringLiteral("://") + host;
    if (url.port(-1) >= 0) info.url += QLatin1Char(':') + QString::number(url.port());
    info.url += QStringLiteral("/s/") + relayId;
    QString token = relayPairOf(pairs, "t").value_or(QString()).trimmed();
    // Asked for separately because a blank "t" must also fall back to "token", which relayPairOf
    // with two names would not do.
    if (token.isEmpty()) token = relayPairOf(pairs, "token").value_or(QString()).trimmed();
    info.token = token.isEmpty() ? relayId : token;
    info.version = 5;
    if (const auto backends = relayPairOf(pairs, "b", "backends")) {
        for (const QString &entry : backends->split(QLatin1Char(','))) {
            const QString kind = entry.trimmed();
            if (!kind.isEmpty()) info.backends.append(kind);
        }
    }
    const QString ek = relayPairOf(pairs, "ek").value_or(QString()).trimmed();
    if (!ek.isEmpty()) info.ek = ek;
    // The value arrives as one string, which is split at its commas.
    if (const auto lan = relayPairOf(pairs, "lan")) info.lanUrls = readPairingLanUrls(*lan);
    const QString kokoro = relayPairOf(pairs, "kokoro").value_or(QString());
    info.kokoroReady = kokoro == QLatin1String("1") || kokoro == QLatin1String("true");
    info.platform = relayPairOf(pairs, "platform", "os");
    const QString hv = relayPairOf(pairs, "hv").value_or(QString()).trimmed();
    if (!hv.isEmpty()) info.connectVersion = hv;
    info.lanFingerprint = normalizeFingerprint(relayPairOf(pairs, "lfp"));
    return info;
}

QString probePathForBackend(const QString &kind)
{
    const std::optional<ProviderKind> backend = ProviderKinds::fromName(kind);
    if (backend == ProviderKind::ollama) return QStringLiteral("/api/tags");
    if (ProviderKinds::isLocalOpenAiServer(backend)) return QStringLiteral("/v1/models");
    if (backend == ProviderKind::parvelDesktop) return QStringLiteral("/parvel/host-status");
    // Kinds that match none of the tests above, unknown ones included, end at this path.
    return QStringLiteral("/api/v1/models");
}

QString httpErrorMessage(int status, const QString &body)
{
    QString taken;
    const nlohmann::ordered_json json = JsonInput::parse(body.toStdString(), false);
    if (json.is_object()) {
        const auto error = json.find("error");
        const auto message = json.find("message");
        // The text inside an error object comes first, then an error that is itself text, then a
        // top-level message. An error object without a message text still falls through to the
        // top-level one.
        if (error != json.end() && error->is_object() && error->contains("message") &&
            (*error)["message"].is_string()) {
            taken = QString::fromStdString((*error)["message"].get<std::string>());
        } else if (error != json.end() && error->is_string() &&
                   !QString::fromStdString(error->get<std::string>()).trimmed().isEmpty()) {
            taken = QString::fromStdString(error->get<std::string>());
        } else if (message != json.end() && message->is_string()) {
            taken = QString::fromStdString(message->get<std::string>());
        }
    }
    taken = taken.trimmed();
    // A body that is not a JSON object ends here too, so a 500 with an HTML page reads "Server
    // returned 500".
    if (taken.isEmpty()) taken = QStringLiteral("Server returned ") + QString::number(status);
    // Tested before any rewording and before the status rule, so a refused token gives the pairing
    // sentence under any status.
    if (isRelayAuthFailure(taken)) return QString::fromLatin1(kPairingChangedMessage);
    taken = replaceConnectNames(taken);
    const QString lower = taken.toLower();
    // A text that already tells the user what to do is kept. With 503, "Open Parvel Connect on
    // your computer." has by now become the Share with phone sentence and stays; "Bad gateway" is
    // replaced by the general one.
    if ((status == 502 || status == 503) && !lower.contains(QLatin1String("share with phone")) &&
        !lower.contains(QLatin1String("not connected")))
        return QStringLiteral(
                   "Can't reach your computer (%1). Open Share with phone in Parvel Zudu and wait until it says "
                   "Connected.")
            .arg(status);
    return taken;
}

QString friendlyConnectionError(const QString &error, bool timedOut)
{
    const QString lower = error.toLower();
    // Either the flag or the wording is enough, for callers that hold only an error text.
    if (timedOut || lower.contains(QLatin1String("timed out")) || lower.contains(QLatin1String("timeout")))
        return QString::fromLatin1(kTimedOutMessage);
    return error;
}

bool isRelayAuthFailure(const QString &body)
{
    return body.toLower().contains(QStringLiteral("invalid or missing authentication token"));
}

} // namespace RemoteRelayHttp
