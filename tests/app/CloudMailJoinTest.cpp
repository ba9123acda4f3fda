// The account page of the composed app on a parvel-cloud host (on 127.0.0.1)
// that sends mail to a mail server of the test's own: "Forgot password?"
// mails a reset link whose page sets a new password the page then signs in
// with, and a new account's verification box goes once the mailed link is
// followed and "I verified" is clicked.
#include "ComposedApp.h"

#include "cloud/CloudHostFixture.h"
#include "cloud/PgCluster.h"
#include "cloud/RawHostClient.h"
#include "services/cloud/CloudBackend.h"
#include "services/cloud/RemoteCloudBackend.h"
#include "support/SmtpSink.h"
#include "support/WindowInput.h"
#include "widgets/GlassToast.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace
{

class CloudMailJoin : public ComposedApp
{
protected:
    void SetUp() override
    {
        ComposedApp::SetUp();
        if (HasFatalFailure()) return;
        SmtpSink::Options plain;
        sink = std::make_unique<SmtpSink>(plain);
        ASSERT_TRUE(sink->start());
        host = std::make_unique<CloudHostFixture>(nlohmann::ordered_json::object(),
                                                  [this](CloudHostServer::Config &config) {
                                                      SmtpSettings mail;
                                                      mail.host = QStringLiteral("127.0.0.1");
                                                      mail.port = sink->port();
                                                      mail.security = SmtpSettings::Security::none;
                                                      mail.from = QStringLiteral("noreply@parvel.test");
                                                      config.mail = mail;
                                                  });
        remote = std::make_unique<RemoteCloudBackend>(host->url(), PgCluster::shared().certificateFile());
        CloudBackend::setInstanceForTests(remote.get());
    }
    void TearDown() override
    {
        ComposedApp::TearDown();
        GlassToast::instance().dismiss();
        CloudBackend::setInstanceForTests(nullptr);
        remote.reset();
        host.reset();
        sink.reset();
    }

    // Starts the app and opens its account page once the app is a guest of
    // the host and knows the host sends mail.
    void openAccountPage()
    {
        startApp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QTest::qWaitFor([&] { return remote->currentUserId() && remote->sendsEmail(); }, 30000));
        ASSERT_TRUE(openSettingsPage("Account", "Account"));
        QQuickItem *email = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (email = shown("continueWithEmail")) != nullptr; }, 20000));
        WindowInput::click(*view, email);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown("accountEmailField") != nullptr; }, 5000));
    }

    // Types `text` into the field named `name`, replacing what it held.
    void fillIn(const char *name, const QString &text)
    {
        QQuickItem *field = shown(name);
        ASSERT_NE(field, nullptr) << name;
        WindowInput::click(*view, field);
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_Backspace);
        typeKeys(text);
        ASSERT_EQ(field->property("text").toString(), text) << name;
    }

    void clickShown(const char *name)
    {
        QQuickItem *item = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (item = shown(name)) != nullptr; }, 10000)) << name;
        WindowInput::click(*view, item);
    }

    // The link in the newest mail to `to`, once one came.
    QUrl mailedLink(const QString &to, const QString &path)
    {
        static const QRegularExpression link(QStringLiteral("https://\\S+"));
        QUrl found;
        (void)QTest::qWaitFor(
            [&] {
                for (qsizetype i = sink->mails().size() - 1; i >= 0 && found.isEmpty(); --i) {
                    const QUrl candidate(link.match(sink->mails()[i].text()).captured(0));
                    if (sink->mails()[i].to.contains(to) && candidate.path() == path) found = candidate;
                }
                return !found.isEmpty();
            },
            20000);
        return found;
    }

    static RawHostClient::Answer follow(const QUrl &link, const QByteArray &method = "GET", const QByteArray &form = {})
    {
        const QByteArray target = link.path(QUrl::FullyEncoded).toLatin1() +
                                  (method == "GET" ? "?" + link.query(QUrl::FullyEncoded).toLatin1() : QByteArray());
        RawHostClient::Headers headers;
        if (!form.isEmpty())
            headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/x-www-form-urlencoded"));
        return RawHostClient::request(quint16(link.port()), method, target, headers, form);
    }

    std::unique_ptr<SmtpSink> sink;
    std::unique_ptr<CloudHostFixture> host;
    std::unique_ptr<RemoteCloudBackend> remote;
};

TEST_F(CloudMailJoin, ForgotPasswordMailsALinkWhosePageSetsThePasswordTheAppThenSignsInWith)
{
    const QString address = QStringLiteral("ada@example.org");
    {
        // The account, made earlier on another device.
        std::unique_ptr<RemoteCloudBackend> device = host->client();
        device->signInAnonymously();
        TestUtil::await(device->createAccountWithEmail(address, QStringLiteral("forgotten1")));
    }
    openAccountPage();
    if (HasFatalFailure()) return;
    fillIn("accountEmailField", address);
    clickShown("accountForgotPassword");
    EXPECT_TRUE(toastSays(AppLocalizations::instance().text(QStringLiteral("forgotPasswordSent"))));
    const QUrl link = mailedLink(address, QStringLiteral("/account/reset"));
    ASSERT_FALSE(link.isEmpty()) << "no reset mail came";
    EXPECT_EQ(sink->mails().size(), 1);

    // The person opens the link and chooses a new password on the host's page.
    const RawHostClient::Answer form = follow(link);
    ASSERT_EQ(form.status, 200);
    ASSERT_TRUE(form.body.contains("name=\"password\"")) << form.body.toStdString();
    const QByteArray token = QUrlQuery(link).queryItemValue(QStringLiteral("token")).toLatin1();
    const RawHostClient::Answer set =
        follow(link, "POST", "token=" + token + "&password=freshpass7&confirm=freshpass7");
    ASSERT_EQ(set.status, 200) << set.body.toStdString();

    // Back in the app: signed in with it.
    fillIn("accountPasswordField", QStringLiteral("freshpass7"));
    clickShown("emailSubmit");
    EXPECT_TRUE(toastSays(AppLocalizations::instance().text(QStringLiteral("accountScreenSignedInEmail"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("signOutButton") != nullptr; }, 20000));
    EXPECT_EQ(remote->currentUser()->email, address);
}

TEST_F(CloudMailJoin, ANewAccountsVerificationBoxGoesOnceTheMailedLinkIsFollowed)
{
    const QString address = QStringLiteral("bea@example.org");
    openAccountPage();
    if (HasFatalFailure()) return;
    clickShown("accountCreateMode");
    fillIn("accountEmailField", address);
    fillIn("accountPasswordField", QStringLiteral("secret77"));
    clickShown("emailSubmit");
    EXPECT_TRUE(toastSays(AppLocalizations::instance().text(QStringLiteral("accountScreenCreated"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("accountVerifyBox") != nullptr; }, 20000))
        << "the verification box is not shown";
    const QUrl link = mailedLink(address, QStringLiteral("/account/verify"));
    ASSERT_FALSE(link.isEmpty()) << "no verification mail came";

    // Still unverified: the check says so and the box stays.
    clickShown("accountVerifyCheck");
    EXPECT_TRUE(toastSays(AppLocalizations::instance().text(QStringLiteral("accountScreenStillUnverified"))));
    EXPECT_NE(shown("accountVerifyBox"), nullptr);

    ASSERT_EQ(follow(link).status, 200);
    clickShown("accountVerifyCheck");
    EXPECT_TRUE(toastSays(AppLocalizations::instance().text(QStringLiteral("accountScreenVerified"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("accountVerifyBox") == nullptr; }, 10000));
    EXPECT_TRUE(remote->currentUser()->emailVerified);
}

} // namespace
