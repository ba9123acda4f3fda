// The account screen on the local cloud: e-mail accounts with hashed
// passwords, a guest that becomes an account, and a sign-in with an unknown
// address that creates nothing and says so.
#include "l10n/AppLocalizations.h"
#include "screens/account/AccountScreenModel.h"
#include "screens/settings/SettingsHubModel.h"
#include "services/cloud/CloudUser.h"
#include "services/cloud/LocalCloudBackend.h"
#include "support/TestUtil.h"

#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <memory>

namespace
{

class AccountScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        cloud = std::make_unique<LocalCloudBackend>(dir.filePath(QStringLiteral("cloud")));
        cloud->initializeApp();
        CloudBackend::setInstanceForTests(cloud.get());
        CloudBackend::markReady();
        guestId = cloud->signInAnonymously();
        model = std::make_unique<AccountScreenModel>();
    }
    void TearDown() override
    {
        model.reset();
        CloudBackend::setInstanceForTests(nullptr);
    }
    void submit(const QString &email, const QString &password, bool create)
    {
        model->setCreateMode(create);
        model->setEmail(email);
        model->setPassword(password);
        TestUtil::await(model->runEmailSignIn());
    }
    QStringList filesHolding(const QByteArray &needle) const
    {
        QStringList found;
        QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) found.append(file.fileName());
        }
        return found;
    }

    QTemporaryDir dir;
    std::unique_ptr<LocalCloudBackend> cloud;
    std::unique_ptr<AccountScreenModel> model;
    QString guestId;
};

TEST_F(AccountScreen, SigningInWithAnUnknownAddressCreatesNothingAndSaysSo)
{
    submit(QStringLiteral("nobody@example.org"), QStringLiteral("secret-1"), false);
    EXPECT_EQ(model->errorText(), QStringLiteral("No account found with this email. Try creating one."));
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(model->isGuest());
    EXPECT_EQ(cloud->currentUserId(), guestId);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("cloud/accounts.json"))));
    // It can be created on purpose, after which signing in works.
    submit(QStringLiteral("nobody@example.org"), QStringLiteral("secret-1"), true);
    EXPECT_FALSE(model->isGuest()) << model->errorText().toStdString();
}

TEST_F(AccountScreen, AGuestBecomesTheAccountAndCanSignOutAndBackIn)
{
    const QString password = QStringLiteral("correct horse 7");
    QSignalSpy messages(model.get(), &AccountScreenModel::message);
    submit(QStringLiteral("  Ada@Example.org "), password, true);
    ASSERT_FALSE(model->isGuest()) << model->errorText().toStdString();
    // The guest kept its id: its cloud data stays its own.
    EXPECT_EQ(cloud->currentUserId(), guestId);
    EXPECT_EQ(model->heroSubtitle(), QStringLiteral("ada@example.org"));
    EXPECT_EQ(model->signInMethod(), QStringLiteral("Email"));
    // The local cloud sends no e-mail: no "verify your email" box that could never go.
    EXPECT_FALSE(model->showVerifyBox());
    EXPECT_TRUE(model->email().isEmpty());
    EXPECT_TRUE(model->password().isEmpty());
    EXPECT_FALSE(model->emailFormShown());
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last().at(1).toString(), QStringLiteral("success"));
    // Nor a toast that asks to check a mailbox no mail reaches.
    EXPECT_FALSE(messages.last().at(0).toString().contains(QLatin1String("email to verify")))
        << messages.last().at(0).toString().toStdString();
    // The password is stored nowhere in the clear.
    EXPECT_TRUE(filesHolding(password.toUtf8()).isEmpty()) << filesHolding(password.toUtf8()).join(u' ').toStdString();

    TestUtil::await(model->runSignOut());
    EXPECT_TRUE(model->isGuest());
    EXPECT_NE(cloud->currentUserId(), guestId);

    submit(QStringLiteral("ada@example.org"), QStringLiteral("wrong pass"), false);
    EXPECT_EQ(model->errorText(), QStringLiteral("Invalid email or password. Please try again."));
    EXPECT_TRUE(model->isGuest());
    submit(QStringLiteral("ADA@example.org"), password, false);
    EXPECT_FALSE(model->isGuest()) << model->errorText().toStdString();
    EXPECT_EQ(cloud->currentUserId(), guestId);
}

TEST_F(AccountScreen, LocalChecksAndAnAddressInUse)
{
    struct Case {
        const char *email;
        const char *password;
        const char *error;
    };
    const std::vector<Case> cases = {
        {"   ", "secret-1", "Please enter a valid email address."},
        {"no-at-sign", "secret-1", "Please enter a valid email address."},
        {"a@b.c", "12345", "Password must be at least 6 characters."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.email);
        submit(QString::fromUtf8(c.email), QString::fromUtf8(c.password), true);
        EXPECT_EQ(model->errorText(), QString::fromUtf8(c.error));
        EXPECT_TRUE(model->isGuest());
    }
    // "user@" passes the local check (the back-end judges the rest).
    submit(QStringLiteral("user@"), QStringLiteral("123456"), true);
    EXPECT_FALSE(model->isGuest()) << model->errorText().toStdString();
    TestUtil::await(model->runSignOut());
    submit(QStringLiteral("user@"), QStringLiteral("abcdef"), true);
    EXPECT_EQ(model->errorText(), QStringLiteral("This email is already registered. Try signing in instead."));
    EXPECT_FALSE(model->createMode());
}

// The local cloud sends no e-mail: "Forgot password?" says so, never that a
// link went out, and answers an unknown address exactly as a known one, so
// the answer tells nobody which addresses have an account.
TEST_F(AccountScreen, APasswordResetSaysNoMailGoesOutAndAnswersEveryAddressAlike)
{
    submit(QStringLiteral("real@example.org"), QStringLiteral("secret-2"), true);
    TestUtil::await(model->runSignOut());
    QSignalSpy messages(model.get(), &AccountScreenModel::message);
    QStringList answers;
    for (const QString &address : {QStringLiteral("ghost@example.org"), QStringLiteral("real@example.org")}) {
        model->setEmail(address);
        TestUtil::await(model->runForgotPassword());
        EXPECT_FALSE(model->busy());
        answers.append(model->errorText());
    }
    EXPECT_EQ(messages.size(), 0) << "no confirmation that a link was sent";
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.at(0), answers.at(1));
    EXPECT_EQ(answers.at(0), AppLocalizations::instance().text(QStringLiteral("forgotPasswordNoEmailService")));
}

TEST(AccountScreenText, FriendlyAuthErrors)
{
    EXPECT_EQ(AccountScreenModel::friendlyAuthError(QStringLiteral("invalid-credential"), {}),
              QStringLiteral("Wrong password. Please try again."));
    EXPECT_EQ(AccountScreenModel::friendlyAuthError(QStringLiteral("odd-code"), QStringLiteral("Odd.")),
              QStringLiteral("Odd."));
    EXPECT_EQ(AccountScreenModel::friendlyAuthError(QStringLiteral("odd-code"), {}),
              QStringLiteral("Authentication failed (odd-code)."));
}

TEST(AccountScreenHub, TheAccountEntryOpensTheAccountScreen)
{
    SettingsHubModel hub;
    hub.tapGroupHeader(QStringLiteral("account"));
    EXPECT_EQ(hub.selectedNavId(), QStringLiteral("account"));
    EXPECT_EQ(hub.page(), SettingsHubModel::Page::Account);
}

} // namespace

namespace
{

// A cloud that sends address checks: the account is verified by a link
// followed elsewhere, which this client learns only when it reads the user
// again from the service.
class MailingCloud : public LocalCloudBackend
{
public:
    using LocalCloudBackend::LocalCloudBackend;
    bool sendsEmail() const override { return true; }
    std::optional<CloudUser> currentUser() const override
    {
        std::optional<CloudUser> user = LocalCloudBackend::currentUser();
        if (user && verifiedAtService && reloads > 0) user->emailVerified = true;
        return user;
    }
    QCoro::Task<std::optional<QString>> fetchIdToken(bool forceRefresh) override
    {
        if (forceRefresh) ++reloads;
        co_return std::nullopt;
    }
    bool verifiedAtService = false;
    int reloads = 0;
};

// A new e-mail account on the mailing cloud, its address not yet checked.
class AccountVerification : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        cloud = std::make_unique<MailingCloud>(dir.filePath(QStringLiteral("cloud")));
        cloud->initializeApp();
        CloudBackend::setInstanceForTests(cloud.get());
        CloudBackend::markReady();
        cloud->signInAnonymously();
        model = std::make_unique<AccountScreenModel>();
        model->setCreateMode(true);
        model->setEmail(QStringLiteral("new@example.org"));
        model->setPassword(QStringLiteral("secret-2"));
        TestUtil::await(model->runEmailSignIn());
        ASSERT_TRUE(model->showVerifyBox());
        EXPECT_EQ(cloud->reloads, 0);
    }
    void TearDown() override
    {
        model.reset();
        CloudBackend::setInstanceForTests(nullptr);
    }

    QTemporaryDir dir;
    std::unique_ptr<MailingCloud> cloud;
    std::unique_ptr<AccountScreenModel> model;
};

TEST_F(AccountVerification, IVerifiedReadsTheUserAgainBeforeItAnswers)
{
    // The link was followed in a browser: the service knows, this client not yet.
    cloud->verifiedAtService = true;
    QSignalSpy messages(model.get(), &AccountScreenModel::message);
    model->checkVerification();
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() == 1; }, 5000));
    EXPECT_EQ(cloud->reloads, 1);
    EXPECT_EQ(messages.first().first().toString(),
              AppLocalizations::instance().text(QStringLiteral("accountScreenVerified")));
    EXPECT_FALSE(model->checkingVerification());
    EXPECT_FALSE(model->showVerifyBox());
}

// An address checked in a browser shows as checked when the user comes back
// to the app, without a word; an account without a pending check is not read
// again for it.
TEST_F(AccountVerification, ComingBackToTheAppReadsAPendingCheckAgain)
{
    cloud->verifiedAtService = true;
    QSignalSpy messages(model.get(), &AccountScreenModel::message);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->showVerifyBox(); }, 5000))
        << "the check made elsewhere does not show";
    EXPECT_EQ(cloud->reloads, 1);
    EXPECT_TRUE(messages.isEmpty()) << "a return to the app spoke";

    // Nothing pending: coming back reads nothing.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QTest::qWait(50);
    EXPECT_EQ(cloud->reloads, 1);
}

} // namespace
