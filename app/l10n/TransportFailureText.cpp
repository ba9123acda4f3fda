#include "l10n/TransportFailureText.h"

#include "l10n/AppLocalizations.h"
#include "utils/ErrorText.h"

#include <QRegularExpression>

namespace TransportFailureText
{

Kind kindOf(const QString &technical)
{
    const QString t = technical.toLower();
    if (t.isEmpty()) return Kind::unknown;
    // Order matters: "Proxy connection refused" is still a refusal, and a TLS
    // failure often ends in "remote host closed".
    if (ErrorText::containsAny(t, {"ssl handshake", "tls handshake", "handshakeexception", "certificate"}))
        return Kind::secureChannel;
    if (ErrorText::containsAny(t, {"connection refused", "errno = 111", "errno = 61"})) return Kind::refused;
    static const QRegularExpression hostNotFound(QStringLiteral("\\bhost\\b(\\s+\\S+)?\\s+not found"));
    if (hostNotFound.match(t).hasMatch() ||
        ErrorText::containsAny(t, {"failed host lookup", "name or service not known", "no address associated",
                                   "temporary failure in name resolution", "name resolution"}))
        return Kind::hostNotFound;
    if (ErrorText::containsAny(t, {"timed out", "timeout"})) return Kind::timedOut;
    if (ErrorText::containsAny(t,
                               {"network unreachable", "network is unreachable", "host unreachable", "no route to host",
                                "host is down", "network access is disabled", "temporary network failure"}))
        return Kind::unreachable;
    if (ErrorText::containsAny(
            t, {"remote host closed", "connection closed", "connection reset", "connection abort", "broken pipe"}))
        return Kind::closed;
    return Kind::unknown;
}

QString sentence(Kind kind)
{
    const char *key = nullptr;
    switch (kind) {
    case Kind::unknown:
        return {};
    case Kind::refused:
        key = "transportRefused";
        break;
    case Kind::hostNotFound:
        key = "transportHostNotFound";
        break;
    case Kind::timedOut:
        key = "transportTimedOut";
        break;
    case Kind::unreachable:
        key = "transportUnreachable";
        break;
    case Kind::closed:
        key = "transportClosed";
        break;
    case Kind::secureChannel:
        key = "transportSecureChannel";
        break;
    }
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

QString shown(const QString &technical)
{
    const QString text = sentence(kindOf(technical));
    if (text.isEmpty()) return technical;
    return AppLocalizations::instance().format(
        QStringLiteral("transportFailureWithDetail"),
        {{QStringLiteral("message"), text}, {QStringLiteral("detail"), technical.trimmed()}});
}

} // namespace TransportFailureText
