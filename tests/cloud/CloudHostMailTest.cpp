// The cloud host's mail, against a mail server of the test's own on
// 127.0.0.1: the SMTP client over every kind of connection and login, a
// password reset whose link opens the host's page and changes the password
// once, the verification link that marks the address verified, and what the
// host says when no mail server is named.
#include "cloud/CloudHostFixture.h"
#include "cloud/CloudTestSupport.h"
#include "cloud/RawHostClient.h"
#include "support/SmtpSink.h"
#include "support/TestUtil.h"

#include "CloudHostAccountMail.h"
#include "PgConnection.h"
#include "SmtpMailer.h"

#include <QFile>
#include <QRegularExpression>
#include <QSslKey>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using CloudTestSupport::codeOf;

namespace
{

// Runs real SMTP conversations between the host's mailer and an SmtpSink that records what it
// receives. sinkOptions and mailerFor set up the two ends to match: the same certificate and,
// unless a test changes it, the same password. The first two tests call SmtpMailer directly. The
// later ones mostly use MailingHost, whose host mails to its own sink: a test asks for a mail
// through a client, takes the link out of the recorded text, opens or posts it as a browser would,
// and checks the effect through a client or in the mail_links table.
SmtpSink::Options sinkOptions(SmtpSink::Tls tls, const QString &user = {}, const QStringList &mechanisms = {})
{
    SmtpSink::Options options;
    options.tls = tls;
    options.certificate = QSslCertificate::fromPath(PgCluster::shared().certificateFile()).value(0);
    QFile key(PgCluster::shared().keyFile());
    if (key.open(QIODevice::ReadOnly)) options.key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
    options.user = user;
    options.password = QStringLiteral("mail-secret");
    if (!mechanisms.isEmpty()) options.mechanisms = mechanisms;
    return options;
}

// By default the password is the one sinkOptions gives the sink; a test passes another to make the
// login fail.
SmtpSettings mailerFor(const SmtpSink &sink, SmtpSettings::Security security, const QString &user = {},
                       const QString &password = QStringLiteral("mail-secret"))
{
    SmtpSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = sink.port();
    settings.security = security;
    settings.user = user;
    settings.password = password;
    settings.from = QStringLiteral("noreply@parvel.test");
    // The sink shows the test cluster's certificate, so the mailer has to be told to accept it as
    // an authority, or each TLS case would fail in the handshake.
    settings.authorities = QSslCertificate::fromPath(PgCluster::shared().certificateFile());
    settings.timeoutMs = 30000;
    return settings;
}

// Gives the failure as text, or "<no failure>" when the mail was taken. The body is chosen for
// what SMTP can damage: bare line feeds, a line starting with a dot, and a letter outside ASCII.
QString sendCode(SmtpMailer &mailer, const QString &to)
{
    return TestUtil::await(TestUtil::catchFailure(
        mailer.send(to, QStringLiteral("Hello"), QStringLiteral("One line.\n.a line with a dot\nÜmlaut."))));
}

TEST(CloudHostMail, TheMailerDeliversOverEachKindOfConnectionAndLogin)
{
    // An empty user means no login, and an empty mechanism list keeps the sink's default ones.
    const struct {
        const char *what;
        SmtpSink::Tls tls;
        SmtpSettings::Security security;
        const char *user;
        QStringList mechanisms;
    } cases[] = {
        {"plain, to this machine, no login", SmtpSink::Tls::none, SmtpSettings::Security::none, "", {}},
        {"STARTTLS and AUTH PLAIN", SmtpSink::Tls::startTls, SmtpSettings::Security::startTls, "parvel", {}},
        {"TLS from the start and AUTH LOGIN",
         SmtpSink::Tls::implicit,
         SmtpSettings::Security::tls,
         "parvel",
         {QStringLiteral("LOGIN")}},
    };
    for (const auto &c : cases) {
        // Each case gets a new sink, so exactly one recorded mail is expected every time.
        SmtpSink sink(sinkOptions(c.tls, QString::fromLatin1(c.user), c.mechanisms));
        ASSERT_TRUE(sink.start());
        SmtpMailer mailer(mailerFor(sink, c.security, QString::fromLatin1(c.user)));
        ASSERT_EQ(sendCode(mailer, QStringLiteral("ada@example.org")), u"<no failure>") << c.what;
        ASSERT_EQ(sink.mails().size(), 1) << c.what;
        const SmtpSink::Mail &mail = sink.mails().first();
        EXPECT_EQ(mail.from, u"noreply@parvel.test") << c.what;
        EXPECT_EQ(mail.to, QStringList{QStringLiteral("ada@example.org")}) << c.what;
        EXPECT_EQ(mail.header("Subject"), u"Hello") << c.what;
        EXPECT_EQ(mail.header("To"), u"ada@example.org") << c.what;
        // Line feeds must arrive as CRLF. SMTP ends a mail with a lone dot, so a line's leading
        // dot is doubled on the way and halved on arrival; if only one side did so, this line
        // would have no dot or two.
        EXPECT_EQ(mail.text(), QStringLiteral("One line.\r\n.a line with a dot\r\nÜmlaut.")) << c.what;
        EXPECT_EQ(mail.overTls, c.tls != SmtpSink::Tls::none) << c.what;
        EXPECT_EQ(mail.authenticated, QString::fromLatin1(c.user)) << c.what;
    }
}

TEST(CloudHostMail, TheMailerFailsWhereTheMailWasNotTakenAndNeverDowngrades)
{
    // In each row, says is a piece of text the failure must contain, so a case can't pass by
    // failing for another reason.
    const struct {
        const char *what;
        SmtpSink::Options sink;
        SmtpSettings::Security security;
        const char *user;
        const char *password;
        const char *to;
        const char *says;
    } cases[] = {
        {"STARTTLS asked, not offered", sinkOptions(SmtpSink::Tls::none), SmtpSettings::Security::startTls, "", "",
         "ada@example.org", "offers no STARTTLS"},
        {"a wrong mail password", sinkOptions(SmtpSink::Tls::startTls, QStringLiteral("parvel")),
         SmtpSettings::Security::startTls, "parvel", "wrong", "ada@example.org", "answered 535"},
        {"the data refused",
         [] {
             // The options are built in a lambda called on the spot, because only this row needs
             // the refusal code.
             SmtpSink::Options options = sinkOptions(SmtpSink::Tls::none);
             options.refuseDataWith = 554;
             return options;
         }(),
         SmtpSettings::Security::none, "", "", "ada@example.org", "answered 554"},
        {"a recipient that would add a header", sinkOptions(SmtpSink::Tls::none), SmtpSettings::Security::none, "", "",
         "ada@example.org\r\nBcc: eve@example.org", "recipient"},
    };
    for (const auto &c : cases) {
        SmtpSink sink(c.sink);
        ASSERT_TRUE(sink.start());
        SmtpMailer mailer(mailerFor(sink, c.security, QString::fromLatin1(c.user), QString::fromLatin1(c.password)));
        const QString failure = sendCode(mailer, QString::fromLatin1(c.to));
        EXPECT_TRUE(failure.contains(QLatin1String(c.says))) << c.what << ": " << failure.toStdString();
        // The failure text must not carry the recipient's address, even in the row where the
        // recipient itself is the problem.
        EXPECT_FALSE(failure.contains(QStringLiteral("ada@"))) << c.what << ": " << failure.toStdString();
        EXPECT_TRUE(sink.mails().isEmpty()) << c.what;
        // Without the STARTTLS offer the mailer has to stop before the MAIL command, which would
        // already show the sender's address unencrypted.
        if (c.security == SmtpSettings::Security::startTls && c.sink.tls == SmtpSink::Tls::none)
            EXPECT_FALSE(sink.commands().join(u'\n').contains(QStringLiteral("MAIL")))
                << "nothing of the mail goes out in the clear";
    }
    // A password goes over TLS or to this machine only.
    SmtpSettings remote;
    remote.host = QStringLiteral("mail.example.org");
    remote.security = SmtpSettings::Security::none;
    remote.user = QStringLiteral("parvel");
    remote.from = QStringLiteral("noreply@parvel.test");
    // Nothing is sent here: problem() judges the settings alone. A user with no encryption towards
    // another machine must be reported.
    EXPECT_FALSE(remote.problem().isEmpty());
}

// A host whose mail goes to the sink (plain, on this machine).
struct MailingHost {
    MailingHost()
        : sink(sinkOptions(SmtpSink::Tls::none)), started(sink.start()),
          fixture(json::object(), [this](CloudHostServer::Config &config) {
              SmtpSettings mail;
              mail.host = QStringLiteral("127.0.0.1");
              mail.port = sink.port();
              mail.security = SmtpSettings::Security::none;
              mail.from = QStringLiteral("noreply@parvel.test");
              config.mail = mail;
          })
    {
    }
    // The link of the last mail to `to`.
    QUrl lastLink(const QString &to) const
    {
        // The link runs up to the next white space, so the mail's text must not put punctuation
        // directly after it.
        static const QRegularExpression link(QStringLiteral("https://\\S+"));
        // Walks from the newest mail back, so a second mail to the same address wins over the
        // first. With no such mail the result is an empty URL.
        for (qsizetype i = sink.mails().size() - 1; i >= 0; --i) {
            if (sink.mails()[i].to.contains(to)) return QUrl(link.match(sink.mails()[i].text()).captured(0));
        }
        return {};
    }
    // Path and query are sent in their encoded form, as they stood in the mail; decoding them
    // first could change the token or break the request line.
    RawHostClient::Answer open(const QUrl &link) const
    {
        return RawHostClient::request(quint16(link.port()), "GET",
                                      link.path(QUrl::FullyEncoded).toLatin1() + "?" +
                                          link.query(QUrl::FullyEncoded).toLatin1());
    }
    // The query is left out on purpose: the token travels in the form's body, where resetForm puts
    // it.
    RawHostClient::Answer post(const QUrl &link, const QByteArray &form) const
    {
        return RawHostClient::request(quint16(link.port()), "POST", link.path(QUrl::FullyEncoded).toLatin1(),
                                      {{"Content-Type", "application/x-www-form-urlencoded"}}, form);
    }

    // The order of these members matters. They are initialised from top to bottom, and the
    // fixture's configuration reads sink.port(), so the sink must be listening by then. They are
    // destroyed in reverse, so the host goes before the sink it mails to.
    SmtpSink sink;
    // A constructor can't use ASSERT_TRUE, so the result of start() is kept for each test to check
    // first.
    bool started;
    CloudHostFixture fixture;
};

// The passwords are percent-encoded because a bare plus sign in a form means a space: "new pass+1"
// goes out as "new%20pass%2B1".
QByteArray resetForm(const QUrl &link, const QByteArray &password, const QByteArray &confirm)
{
    const QString token = QUrlQuery(link).queryItemValue(QStringLiteral("token"));
    return "token=" + token.toLatin1() + "&password=" + QUrl::toPercentEncoding(QString::fromUtf8(password)) +
           "&confirm=" + QUrl::toPercentEncoding(QString::fromUtf8(confirm));
}

TEST(CloudHostMail, AResetLinkOpensTheHostsPageAndChangesThePasswordOnce)
{
    MailingHost host;
    ASSERT_TRUE(host.started);
    std::unique_ptr<RemoteCloudBackend> ada = host.fixture.client();
    ada->signInAnonymously();
    TestUtil::await(ada->createAccountWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1")));
    EXPECT_TRUE(ada->sendsEmail());

    std::unique_ptr<RemoteCloudBackend> forgetful = host.fixture.client();
    // An unknown address is answered with ok as well, so the answer does not tell who has an
    // account. The second spelling differs in case and ends in a space, yet must find ada's
    // account.
    for (const char *address : {"nobody@example.org", "Ada@Example.org "})
        EXPECT_EQ(codeOf(forgetful->sendPasswordResetEmail(QString::fromLatin1(address))), u"ok") << address;
    ASSERT_EQ(host.sink.mails().size(), 1) << "a mail to the account's address only";
    const SmtpSink::Mail &mail = host.sink.mails().first();
    EXPECT_EQ(mail.to, QStringList{QStringLiteral("ada@example.org")});
    EXPECT_EQ(mail.header("Subject"), u"Reset your Parvel password");
    const QUrl link = host.lastLink(QStringLiteral("ada@example.org"));
    ASSERT_EQ(link.path(), u"/account/reset") << mail.text().toStdString();
    // Only the token's digest is kept.
    PgConnection database(host.fixture.conninfo);
    const QString token = QUrlQuery(link).queryItemValue(QStringLiteral("token"));
    // Searching the digest column for the token as mailed finds nothing, so a copy of the table
    // would not yield working links.
    EXPECT_EQ(database.exec("SELECT count(*) FROM mail_links WHERE digest = $1", {token.toLatin1()}).int64(0, 0), 0);

    const RawHostClient::Answer form = host.open(link);
    EXPECT_EQ(form.status, 200);
    EXPECT_TRUE(form.body.contains("<form method=\"post\"")) << form.body.toStdString();
    // Opening the link uses nothing up (a mail scanner may open it first).
    EXPECT_EQ(host.open(link).status, 200);
    // The page holds new passwords to the sign-up's rules.
    const struct {
        const char *password;
        const char *confirm;
        const char *says;
    } refused[] = {
        {"newpass1", "newpass2", "The two passwords differ."},
        {"short", "short", "at least 6 characters"},
    };
    // Neither refusal may use up the link, since the same one has to work right after the loop.
    for (const auto &r : refused) {
        const RawHostClient::Answer answer = host.post(link, resetForm(link, r.password, r.confirm));
        EXPECT_EQ(answer.status, 400) << r.says;
        EXPECT_TRUE(answer.body.contains(r.says)) << answer.body.toStdString();
    }
    // The space and the plus sign check the form decoding, and the sign-in further down proves
    // that exactly this password was stored.
    const RawHostClient::Answer changed = host.post(link, resetForm(link, "new pass+1", "new pass+1"));
    EXPECT_EQ(changed.status, 200) << changed.body.toStdString();
    EXPECT_TRUE(changed.body.contains("Your password is changed"));
    // Once only.
    EXPECT_EQ(host.post(link, resetForm(link, "other pass", "other pass")).status, 400);
    // A used link no longer shows the form either, so both the page and the post look at the
    // link's state.
    EXPECT_EQ(host.open(link).status, 400);

    // A fresh client has no earlier session, so its sign-ins depend only on the password stored
    // now.
    std::unique_ptr<RemoteCloudBackend> later = host.fixture.client();
    EXPECT_EQ(codeOf(later->signInWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1"))),
              u"wrong-password");
    EXPECT_EQ(codeOf(later->signInWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("new pass+1"))), u"ok");
    // Whoever was signed in with the old password is signed out.
    EXPECT_EQ(codeOf(ada->fetchIdToken(true)), u"unauthenticated");
    // Proving the mailbox verified the address too.
    EXPECT_TRUE(later->currentUser()->emailVerified);
}

TEST(CloudHostMail, AVerificationLinkMarksTheAddressVerifiedOnce)
{
    MailingHost host;
    ASSERT_TRUE(host.started);
    std::unique_ptr<RemoteCloudBackend> ada = host.fixture.client();
    ada->signInAnonymously();
    EXPECT_EQ(codeOf(ada->sendEmailVerification()), u"no-current-user") << "a guest has no address";
    TestUtil::await(ada->createAccountWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1")));
    EXPECT_FALSE(ada->currentUser()->emailVerified);
    ASSERT_EQ(codeOf(ada->sendEmailVerification()), u"ok");
    ASSERT_EQ(host.sink.mails().size(), 1);
    EXPECT_EQ(host.sink.mails().first().header("Subject"), u"Verify your Parvel email address");
    const QUrl link = host.lastLink(QStringLiteral("ada@example.org"));
    ASSERT_EQ(link.path(), u"/account/verify");

    const RawHostClient::Answer verified = host.open(link);
    EXPECT_EQ(verified.status, 200);
    EXPECT_TRUE(verified.body.contains("Your address is verified"));
    // Unlike the reset link, which is used up by posting the form, this one is used up by opening
    // it.
    EXPECT_EQ(host.open(link).status, 400) << "once";
    // The address was verified outside the client, so a forced refresh comes first to let it pick
    // up the change.
    ASSERT_EQ(codeOf(ada->fetchIdToken(true)), u"ok");
    EXPECT_TRUE(ada->currentUser()->emailVerified);
    // Verified: nothing more to send.
    EXPECT_EQ(codeOf(ada->sendEmailVerification()), u"ok");
    // The request is answered with ok but sends nothing, so the count stays at the one mail from
    // before.
    EXPECT_EQ(host.sink.mails().size(), 1);
}

TEST(CloudHostMail, LinksRunOutMailsAreCappedAndAFailedMailLeavesNoLink)
{
    MailingHost host;
    ASSERT_TRUE(host.started);
    std::unique_ptr<RemoteCloudBackend> ada = host.fixture.client();
    ada->signInAnonymously();
    TestUtil::await(ada->createAccountWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1")));
    ASSERT_EQ(codeOf(ada->sendPasswordResetEmail(QStringLiteral("ada@example.org"))), u"ok");
    const QUrl link = host.lastLink(QStringLiteral("ada@example.org"));
    PgConnection database(host.fixture.conninfo);
    // An expiry of 1 lies far in the past, so the link is out of date at once. The page and the
    // post must both refuse it.
    database.execScript("UPDATE mail_links SET expires_at = 1");
    const RawHostClient::Answer expired = host.open(link);
    EXPECT_EQ(expired.status, 400);
    EXPECT_TRUE(expired.body.contains("This link no longer works"));
    EXPECT_EQ(host.post(link, resetForm(link, "newpass1", "newpass1")).status, 400);

    // A few mails to one address an hour.
    QStringList codes;
    // One mail to this address was already sent above, and it counts. With a cap of 3, for
    // example, the loop asks three times: two succeed and the third is refused, which is why one
    // less than the cap is expected.
    for (int i = 1; i <= CloudHostAccountMail::kMailsPerAddress; ++i)
        codes << codeOf(ada->sendPasswordResetEmail(QStringLiteral("ada@example.org")));
    EXPECT_EQ(codes.count(QStringLiteral("ok")), CloudHostAccountMail::kMailsPerAddress - 1)
        << codes.join(u' ').toStdString();
    EXPECT_EQ(codes.last(), u"too-many-requests");

    // A mail server that refuses: said so, and the link it would carry is gone.
    database.execScript("DELETE FROM window_counts; DELETE FROM mail_links");
    // The counts were cleared first, or the cap would answer before any mail was tried. With the
    // sink closed, the mailer has nothing to connect to.
    host.sink.close();
    EXPECT_EQ(codeOf(ada->sendPasswordResetEmail(QStringLiteral("ada@example.org"))), u"unavailable");
    // The table was empty before the request, so a row here could only be the link of the mail
    // that failed.
    EXPECT_EQ(database.exec("SELECT count(*) FROM mail_links").int64(0, 0), 0);
}

TEST(CloudHostMail, AHostWithoutAMailServerSaysSo)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> ada = host.client();
    ada->signInAnonymously();
    TestUtil::await(ada->createAccountWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1")));
    // The client can tell beforehand that this host sends no mail.
    EXPECT_FALSE(ada->sendsEmail());
    EXPECT_EQ(codeOf(ada->sendPasswordResetEmail(QStringLiteral("ada@example.org"))), u"operation-not-allowed");
    EXPECT_EQ(codeOf(ada->sendEmailVerification()), u"operation-not-allowed");
    // The page still answers without a mail server, and a made-up token gets the same status as a
    // used or expired link.
    EXPECT_EQ(RawHostClient::request(host.host->port(), "GET", "/account/reset?token=" + QByteArray(64, 'a')).status,
              400);
}

} // namespace
