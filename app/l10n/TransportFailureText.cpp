/*
 * Turns an English network error into something the user can read. kindOf() sorts the raw text
 * into a kind by searching for known phrases, sentence() maps the kind to a catalogue text, and
 * detail() separately translates the recognised fragments inside the raw text. shown() joins the
 * two results. The phrase lists in kindOf() and detail() are independent, so a text can have a
 * known kind while its detail stays in English.
 */
#include "l10n/TransportFailureText.h"

#include "l10n/AppLocalizations.h"
#include "utils/ErrorText.h"

#include <QRegularExpression>

namespace TransportFailureText
{

Kind kindOf(const QString &technical)
{
    // The text is lowered once, so the phrases below must be written in lower case to match.
    const QString t = technical.toLower();
    if (t.isEmpty()) return Kind::unknown;
    // Order matters: "Proxy connection refused" is still a refusal, and a TLS
    // failure often ends in "remote host closed".
    if (ErrorText::containsAny(t, {"ssl handshake", "tls handshake", "handshakeexception", "certificate"}))
        return Kind::secureChannel;
    if (ErrorText::containsAny(t, {"connection refused", "errno = 111", "errno = 61"})) return Kind::refused;
    // At most one word may stand between "host" and "not found", so both "host not found" and
    // "host box not found" match.
    static const QRegularExpression hostNotFound(QStringLiteral("\\bhost\\b(\\s+\\S+)?\\s+not found"));
    if (hostNotFound.match(t).hasMatch() ||
        ErrorText::containsAny(t, {"failed host lookup", "name or service not known", "no address associated",
                                   "temporary failure in name resolution", "name resolution"}))
        return Kind::hostNotFound;
    // Tested before the unreachable and closed phrases, so "connection closed: timed out" counts
    // as a timeout.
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
        // Leaves before the lookup below, which needs a key that is not null.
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

QString detail(const QString &technical)
{
    const AppLocalizations &l10n = AppLocalizations::instance();
    QString out = technical.trimmed();
    // Our clients' lead-in.
    static const QRegularExpression failedLead(QStringLiteral("^Connection failed:\\s*"),
                                               QRegularExpression::CaseInsensitiveOption);
    // Only the lead-in is replaced; the rest stays for the phrase table. "Connection failed:
    // Connection refused" thus gets both halves translated.
    if (const QRegularExpressionMatch m = failedLead.match(out); m.hasMatch())
        out.replace(0, m.capturedLength(), l10n.text(QStringLiteral("connectionFailedMessage")) + QStringLiteral(": "));
    // What Qt writes for its network error codes, the first one found.
    struct Phrase {
        const char *pattern;
        const char *key;
    };
    // Order matters: the LM Studio sentence must come before the general timeout phrase, which
    // would replace only its first words and leave the rest in English. The lookbehind keeps
    // "Proxy connection refused" as it is, since the plain refusal text would lose the mention of
    // the proxy.
    static const Phrase phrases[] = {
        // LM Studio's client says the same in a sentence of its own.
        {"\\bconnection timed out\\. make sure lm studio server is running\\.", "transportDetailTimedOut"},
        {"\\bSSL handshake failed\\b", "transportDetailSecureChannel"},
        {"(?<!proxy )\\bconnection refused\\b", "transportDetailRefused"},
        {"\\bhost (?<host>\\S+) not found\\b", "transportDetailHostNotFound"},
        {"\\b(?:socket operation|connection|operation) timed out\\b", "transportDetailTimedOut"},
        {"\\bnetwork (?:is )?unreachable\\b", "transportDetailUnreachable"},
        {"\\b(?:the )?remote host closed(?: the)? connection\\b|\\bconnection closed\\b", "transportDetailClosed"},
    };
    // The first match in table order wins, not the earliest in the text, and only that one
    // occurrence is replaced.
    for (const Phrase &phrase : phrases) {
        const QRegularExpression re(QString::fromLatin1(phrase.pattern), QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = re.match(out);
        if (!m.hasMatch()) continue;
        // Only the host pattern has this group; for the others the capture is empty and the text
        // needs no filling. The match runs on the original letter case, so the host name keeps its
        // spelling.
        const QString host = m.captured(QStringLiteral("host"));
        const QString local = host.isEmpty()
                                  ? l10n.text(QString::fromLatin1(phrase.key))
                                  : l10n.format(QString::fromLatin1(phrase.key), {{QStringLiteral("host"), host}});
        out.replace(m.capturedStart(), m.capturedLength(), local);
        break;
    }
    return out;
}

QString shown(const QString &technical)
{
    const QString text = sentence(kindOf(technical));
    // Also taken when the catalogue lacks the sentence. The text goes back untrimmed, unlike the
    // output of detail().
    if (text.isEmpty()) return technical;
    return AppLocalizations::instance().format(
        QStringLiteral("transportFailureWithDetail"),
        {{QStringLiteral("message"), text}, {QStringLiteral("detail"), detail(technical)}});
}

} // namespace TransportFailureText
