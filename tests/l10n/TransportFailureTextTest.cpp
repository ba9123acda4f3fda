// Failures on the wire as a user reads them: Qt's and our clients' English
// texts get the catalogue's sentence of their kind in the chosen language,
// with the technical text kept beside it; other texts pass unchanged.
#include "l10n/TransportFailureText.h"
#include "l10n/AppLocalizations.h"
#include "l10n/MessageCatalogue.h"

#include <gtest/gtest.h>

namespace
{

using Kind = TransportFailureText::Kind;

// Pairs a text as it arrives with the kind that kindOf() must give it.
struct KindCase {
    const char *technical;
    Kind kind;
};

// The texts Qt Network, our HTTP clients and the servers' own sentences give.
const KindCase kKinds[] = {
    {"Connection refused", Kind::refused},
    {"Connection failed: Connection refused", Kind::refused},
    {"SocketException: Connection refused (OS Error: errno = 111)", Kind::refused},
    {"Proxy connection refused", Kind::refused},
    {"Host nosuchhost.invalid not found", Kind::hostNotFound},
    {"Host not found", Kind::hostNotFound},
    {"Failed host lookup: 'nas.local'", Kind::hostNotFound},
    {"Connection timed out", Kind::timedOut},
    {"Connection timed out. Make sure LM Studio server is running.", Kind::timedOut},
    {"Socket operation timed out", Kind::timedOut},
    {"Network unreachable", Kind::unreachable},
    {"No route to host", Kind::unreachable},
    {"Temporary network failure.", Kind::unreachable},
    {"Remote host closed", Kind::closed},
    {"Connection reset by peer", Kind::closed},
    // A TLS failure often ends with the peer closing: the handshake is the cause.
    {"SSL handshake failed: The remote host closed the connection", Kind::secureChannel},
    {"The host name did not match any of the valid hosts for this certificate", Kind::secureChannel},
    // Not a transport failure: shown as it is.
    {"", Kind::unknown},
    {"Server returned status 500", Kind::unknown},
    {"Model qwen not found", Kind::unknown},
    {"Error transferring http://127.0.0.1:1/v1/models - server replied: Not Found", Kind::unknown},
    {"Authentication required. Please add your API token in Settings.", Kind::unknown},
};

// Sets no language of its own; the tests that depend on one choose it themselves, and only the
// return to English is shared.
class TransportFailureTextTest : public ::testing::Test
{
protected:
    void TearDown() override { AppLocalizations::instance().setLanguage(QStringLiteral("en")); }
};

// "Host not found" and "Model qwen not found" differ only in their start, and only the first is a
// transport failure, so the kind cannot rest on the words "not found" alone.
TEST_F(TransportFailureTextTest, EachTechnicalTextHasItsKind)
{
    // Both kinds are cast to int so that a mismatch prints as two readable numbers.
    for (const KindCase &c : kKinds)
        EXPECT_EQ(int(TransportFailureText::kindOf(QString::fromUtf8(c.technical))), int(c.kind)) << c.technical;
}

// The expected text is put together from catalogue entries, so a new wording in a catalogue needs
// no change here.
TEST_F(TransportFailureTextTest, AKnownKindReadsInTheChosenLanguageWithItsDetailsBeside)
{
    const QString technical = QStringLiteral("Connection failed: Connection refused");
    for (const QString &language : AppLocalizations::supportedLocales()) {
        AppLocalizations::instance().setLanguage(language);
        const MessageCatalogue &catalogue = MessageCatalogue::forLanguage(language);
        const QString sentence = *catalogue.text(QStringLiteral("transportRefused"));
        // The technical text has two parts, "Connection failed" and "Connection refused". Each has
        // its own entry, and the colon between them stays.
        const QString detail = *catalogue.text(QStringLiteral("connectionFailedMessage")) + QStringLiteral(": ") +
                               *catalogue.text(QStringLiteral("transportDetailRefused"));
        const QString shown = TransportFailureText::shown(technical);
        // Even the way sentence and detail are joined comes from the catalogue, through the
        // placeholders {message} and {detail}.
        EXPECT_EQ(shown,
                  AppLocalizations::fill(*catalogue.text(QStringLiteral("transportFailureWithDetail")),
                                         {{QStringLiteral("message"), sentence}, {QStringLiteral("detail"), detail}}))
            << language.toStdString();
        // The search is case-sensitive and looks for a leftover of the English text; the French
        // "Connexion" does not match it.
        if (language != u"en") EXPECT_FALSE(shown.contains(QLatin1String("Connection"))) << shown.toStdString();
    }
}

// The parts Qt and our clients write in English, in German; what else a
// text says stays as it is.
TEST_F(TransportFailureTextTest, TheDetailsOfEachOfQtsFailuresReadInTheChosenLanguage)
{
    AppLocalizations::instance().setLanguage(QStringLiteral("de"));
    struct Case {
        const char *technical;
        const char *detail;
    };
    // The line break after the host name and the advice after "timed out." are dropped, while the
    // host name itself is kept. The proxy text has the kind refused in kKinds, yet its detail
    // stays in English.
    const Case cases[] = {
        {"Connection refused", "Verbindung abgelehnt"},
        {"Connection failed: Connection refused", "Verbindung fehlgeschlagen: Verbindung abgelehnt"},
        {"Host nas.invalid not found\n", "Host nas.invalid nicht gefunden"},
        {"Socket operation timed out", "Zeitüberschreitung der Verbindung"},
        {"Connection timed out. Make sure LM Studio server is running.", "Zeitüberschreitung der Verbindung"},
        {"Connection failed: Network unreachable", "Verbindung fehlgeschlagen: Netzwerk nicht erreichbar"},
        {"Remote host closed connection", "Verbindung geschlossen"},
        {"Connection closed", "Verbindung geschlossen"},
        // The TLS library's reason has no translation here.
        {"SSL handshake failed: certificate has expired", "Sichere Verbindung fehlgeschlagen: certificate has expired"},
        // A proxy's refusal is not the server's.
        {"Proxy connection refused", "Proxy connection refused"},
        {"Server returned status 500", "Server returned status 500"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TransportFailureText::detail(QString::fromUtf8(c.technical)).toStdString(), c.detail) << c.technical;
    // Shows both parts together: the sentence for the kind, then the detail in brackets with the
    // trailing line break gone.
    EXPECT_EQ(
        TransportFailureText::shown(QStringLiteral("Host nas.invalid not found\n")),
        QStringLiteral("Dieser Servername wurde nicht gefunden. Prüfe die Adresse. (Host nas.invalid nicht gefunden)"));
}

// Kind::unknown is left out of the list, since a text of that kind is shown as it came and not
// replaced by a sentence.
TEST_F(TransportFailureTextTest, EveryKindHasASentenceInEveryLanguage)
{
    for (const QString &language : AppLocalizations::supportedLocales()) {
        // sentence() takes only a kind, so the language has to be set before each round.
        AppLocalizations::instance().setLanguage(language);
        for (Kind kind :
             {Kind::refused, Kind::hostNotFound, Kind::timedOut, Kind::unreachable, Kind::closed, Kind::secureChannel})
            EXPECT_FALSE(TransportFailureText::sentence(kind).isEmpty()) << language.toStdString() << int(kind);
    }
}

TEST_F(TransportFailureTextTest, AnUnknownTextComesBackAsItIs)
{
    // Any language but English will do: a text wrongly given a sentence would then come back
    // changed.
    AppLocalizations::instance().setLanguage(QStringLiteral("fr"));
    // The empty text must stay empty too, without a sentence or empty brackets around it.
    for (const char *text : {"Server returned status 500", "", "Invalid API key"})
        EXPECT_EQ(TransportFailureText::shown(QString::fromUtf8(text)), QString::fromUtf8(text));
}

} // namespace
