// The desktop's keyring as a person meets it at start: locked, its unlock
// prompt cancelled, answering again later. While it does not answer the app
// shows what preferences.json holds and writes nothing (not the file, not the
// keyring, no new guest on the cloud host) and says so once; once it answers
// the app reads everything again and goes on, and a change made meanwhile
// lands then. The lock is the first thing the window shows while the
// keyring is still asked, and its "Try again" asks the keyring itself and
// says what it found.
#include "ComposedApp.h"

#include "applock/AppLockService.h"
#include "services/cloud/CloudBackend.h"
#include "services/cloud/RemoteCloudBackend.h"
#include "services/httpserver/Http1Connection.h"
#include "services/httpserver/Http1Server.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"
#include "support/FakeKeyring.h"
#include "support/WindowInput.h"
#include "widgets/GlassToast.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>

#include <memory>

using namespace ComposedAppSupport;
using json = nlohmann::ordered_json;

namespace
{

// The shared cloud host as the app meets it at start, on 127.0.0.1 over TLS
// with a certificate of the test's own: it renews the stored session, makes
// guests, and keeps the list of what it was asked.
class CloudHostStandIn
{
public:
    CloudHostStandIn()
    {
        const QString key = m_dir.filePath(QStringLiteral("key.pem"));
        m_certificate = m_dir.filePath(QStringLiteral("cert.pem"));
        const int made = QProcess::execute(
            QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
             QStringLiteral("-out"), m_certificate});
        if (made != 0) return;
        QFile keyFile(key);
        if (!keyFile.open(QIODevice::ReadOnly)) return;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate::fromPath(m_certificate).value(0));
        tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem));
        auto *listener = new QSslServer;
        listener->setSslConfiguration(tls);
        if (!listener->listen(QHostAddress::LocalHost)) {
            delete listener;
            return;
        }
        m_port = listener->serverPort();
        m_server = std::make_unique<Http1Server>(listener, [this](Http1Connection *c) { serve(c); });
    }

    bool isUp() const { return m_server != nullptr; }
    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_port)); }
    const QString &certificateFile() const { return m_certificate; }
    int count(const QString &path) const { return int(asked.count(QStringLiteral("POST ") + path)); }

    // "METHOD /path" of every request, in order.
    QStringList asked;

private:
    QCoro::Task<void> serve(QPointer<Http1Connection> connection)
    {
        const QString path = connection->head().path;
        asked.append(QString::fromLatin1(connection->head().method) + u' ' + path);
        (void)co_await connection->readBody(1 << 20);
        if (!connection) co_return;
        json answer;
        int status = 200;
        if (path == u"/v1/auth/refresh") {
            answer = {{"uid", "kept-uid"}, {"token", "kept-token"}};
        } else if (path == u"/v1/auth/anonymous") {
            ++m_guests;
            answer = {{"uid", "guest-" + std::to_string(m_guests)}, {"token", "guest-token"}};
        } else if (path == u"/v1/config") {
            answer = {{"admins", json::array()}, {"moderators", json::array()}, {"changelogPublishers", json::array()}};
        } else {
            status = 404;
            answer = {{"error", {{"code", "not-found"}, {"message", "not here"}}}};
        }
        connection->respond(status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(answer.dump()));
        connection->requestDone();
    }

    QTemporaryDir m_dir;
    QString m_certificate;
    quint16 m_port = 0;
    int m_guests = 0;
    std::unique_ptr<Http1Server> m_server;
};

// The session a guest of an earlier run left in the keyring, as the app stores it.
const QString kStoredSession =
    QString::fromStdString(json(json({{"uid", "kept-uid"}, {"token", "kept-token"}}).dump()).dump());

class KeyringJoin : public ComposedApp
{
protected:
    void SetUp() override
    {
        ComposedApp::SetUp();
        SecretStore::instance().setRetryIntervals(100, 400);
    }
    void TearDown() override
    {
        if (keyring) {
            keyring->refuse(false);
            keyring->releaseReads();
        }
        ComposedApp::TearDown();
        CloudBackend::setInstanceForTests(nullptr);
        remote.reset();
        AppLockService::instance().resetForTests();
        GlassToast::instance().dismiss();
        SecretStore::instance().setRetryIntervals(5000, 300000);
        SecretStore::instance().setBackend(std::make_unique<InMemorySecureStore>());
    }

    // A new process's keyring holding `entries`: the secret store starts
    // over with it, as at a start.
    FakeKeyring *newKeyring(const QHash<QString, QString> &entries)
    {
        auto owner = std::make_unique<FakeKeyring>();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            owner->setEntry(it.key(), it.value());
        keyring = owner.get();
        SecretStore::instance().setBackend(std::move(owner));
        return keyring;
    }

    // The cloud client of a new process, on the stand-in host, keeping its
    // session in the keyring as the app does.
    void newCloudClient()
    {
        remote = std::make_unique<RemoteCloudBackend>(host.url(), host.certificateFile());
        remote->setSessionStore(RemoteCloudBackend::keyringSessionStore());
        CloudBackend::setInstanceForTests(remote.get());
    }

    // The keys whose values differ between `before` and the file now.
    static QString changedPreferences(const QByteArray &before)
    {
        const json was = json::parse(before.toStdString(), nullptr, false);
        const json now = json::parse(preferencesFile().toStdString(), nullptr, false);
        QStringList keys;
        if (!was.is_object() || !now.is_object()) return QStringLiteral("<not JSON>");
        for (auto it = now.begin(); it != now.end(); ++it)
            if (!was.contains(it.key()) || was.at(it.key()) != it.value())
                keys.append(QString::fromStdString(it.key()));
        for (auto it = was.begin(); it != was.end(); ++it)
            if (!now.contains(it.key())) keys.append(QStringLiteral("-") + QString::fromStdString(it.key()));
        return keys.join(u' ');
    }

    // preferences.json as the file holds it, less the list of chats deleted
    // in this run (an empty chat of the last run goes at every start; no
    // secret has any part in it), and the settings document's text itself.
    static QByteArray preferencesFile()
    {
        QFile file(Preferences::instance().filePath());
        if (!file.open(QIODevice::ReadOnly)) return QByteArray("<none>");
        json all = json::parse(file.readAll().toStdString(), nullptr, false);
        if (!all.is_object()) return QByteArray("<not JSON>");
        all.erase("icloud_deleted_conversation_ids");
        return QByteArray::fromStdString(all.dump(1));
    }
    static QByteArray settingsText()
    {
        QFile file(Preferences::instance().filePath());
        if (!file.open(QIODevice::ReadOnly)) return QByteArray("<none>");
        const json all = json::parse(file.readAll().toStdString(), nullptr, false);
        return QByteArray::fromStdString(all.value("app_settings", std::string("<none>")));
    }

    // A first run with a keyring that answers: the stored settings, the
    // settings' key and the guest's session settle.
    // The settings' header switch between the basic and the advanced
    // settings, clicked through the window.
    void clickTheAdvancedSwitch()
    {
        QQuickItem *rail = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (rail = shown("railSettings")) != nullptr; }, 10000));
        WindowInput::click(*view, rail);
        QQuickItem *toggle = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (toggle = shown("settingsAdvancedSwitch")) != nullptr; }, 10000));
        dismissGetReady(2000);
        closeModelSheet();
        WindowInput::click(*view, toggle);
    }
    void settleFirstRun()
    {
        newKeyring({{QStringLiteral("app_settings/apiToken"), QStringLiteral("\"tok-kept\"")},
                    {QStringLiteral("cloud_host_session"), kStoredSession}});
        newCloudClient();
        startApp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QTest::qWaitFor([&] { return remote->currentUserId() == QStringLiteral("kept-uid"); }, 30000))
            << host.asked.join(u' ').toStdString();
        ASSERT_EQ(settings()->settings().apiToken, QStringLiteral("tok-kept"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !SecretStore::instance().hasPendingWrites(); }, 10000));
        quitApp();
    }

    CloudHostStandIn host;
    std::unique_ptr<RemoteCloudBackend> remote;
    FakeKeyring *keyring = nullptr;
};

TEST_F(KeyringJoin, AKeyringThatRefusesThenAnswersLeavesTheFileAndTheSessionAsTheyWere)
{
    ASSERT_TRUE(host.isUp()) << "no TLS stand-in (openssl)";
    settleFirstRun();
    if (HasFatalFailure()) return;
    const QByteArray fileBefore = preferencesFile();
    const QByteArray settingsBefore = settingsText();
    const QHash<QString, QString> keysBefore = keyring->entries();
    const int guestsBefore = host.count(QStringLiteral("/v1/auth/anonymous"));
    ASSERT_EQ(guestsBefore, 0);

    // The next start: the keyring is locked and its unlock prompt cancelled.
    QStringList toasts;
    QObject::connect(&GlassToast::instance(), &GlassToast::toastChanged, &GlassToast::instance(), [&toasts] {
        if (GlassToast::instance().visible()) toasts.append(GlassToast::instance().message());
    });
    newKeyring(keysBefore)->holdReads();
    newCloudClient();
    showWindow();
    if (HasFatalFailure()) return;
    // While its prompt is open, something changes the settings the owner
    // still holds as defaults (as the speech model's own choice can at start).
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->hasStateHolders() && keyring->readsWaiting() > 0; }, 30000));
    settings()->applyChanges({.temperature = 1.5});
    // The prompt is cancelled.
    keyring->refuse(true);
    keyring->releaseReads();
    AppInitializer *initializer = root->initializer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return initializer->settingsLoaded() && !initializer->showSplash(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return homeModel() != nullptr; }, 30000));
    dismissGetReady(30000);
    // What the file holds is shown: no wizard, the stored choices.
    EXPECT_TRUE(settings()->settings().hasCompletedOnboarding);
    EXPECT_FALSE(settings()->settings().apiToken.has_value()) << "a key that could not be read";
    const QString notice = AppLocalizations::instance().text(QStringLiteral("secretStoreNotAnswering"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.contains(notice); }, 10000)) << toasts.join('|').toStdString();
    // Something saves meanwhile (the settings' own start steps, a setter):
    // it is held, not written.
    settings()->applyChanges({});
    ASSERT_TRUE(QTest::qWaitFor([] { return SecretStore::instance().hasHeldWrites(); }, 10000));
    // (A fixed wait: nothing may be written within it.)
    QTest::qWait(600); // nothing-happens wait
    EXPECT_EQ(preferencesFile(), fileBefore)
        << "preferences.json was written while the keyring refused: " << changedPreferences(fileBefore).toStdString();
    EXPECT_EQ(settingsText(), settingsBefore);
    EXPECT_EQ(keyring->entries(), keysBefore);
    EXPECT_EQ(host.count(QStringLiteral("/v1/auth/anonymous")), 0) << "a new guest would replace the stored session";
    EXPECT_FALSE(remote->currentUserId().has_value());

    // The keyring is unlocked: the app reads again and goes on by itself.
    keyring->refuse(false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return remote->currentUserId() == QStringLiteral("kept-uid") &&
                   settings()->settings().apiToken == QStringLiteral("tok-kept");
        },
        30000))
        << host.asked.join(u' ').toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return !SecretStore::instance().hasHeldWrites() && !SecretStore::instance().hasPendingWrites(); }, 10000));
    EXPECT_EQ(preferencesFile(), fileBefore) << changedPreferences(fileBefore).toStdString();
    EXPECT_EQ(settingsText(), settingsBefore) << "the settings document is not byte-identical";
    EXPECT_EQ(keyring->entries(), keysBefore);
    EXPECT_EQ(keyring->entries().value(QStringLiteral("cloud_host_session")), kStoredSession);
    EXPECT_EQ(host.count(QStringLiteral("/v1/auth/anonymous")), 0);
    EXPECT_EQ(toasts.count(notice), 1) << "told more than once";
}

TEST_F(KeyringJoin, AChangeMadeWhileTheKeyringRefusesLandsOnceItAnswers)
{
    ASSERT_TRUE(host.isUp()) << "no TLS stand-in (openssl)";
    settleFirstRun();
    if (HasFatalFailure()) return;
    const QByteArray fileBefore = preferencesFile();
    newKeyring(keyring->entries())->refuse(true);
    newCloudClient();
    startApp();
    if (HasFatalFailure()) return;
    const bool advanced = settings()->settings().isAdvancedSettings();

    ASSERT_NO_FATAL_FAILURE(clickTheAdvancedSwitch());
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings()->settings().isAdvancedSettings() != advanced; }, 10000));
    // (A fixed wait: nothing may be written within it.)
    QTest::qWait(600); // nothing-happens wait
    EXPECT_EQ(preferencesFile(), fileBefore) << "written while the keyring refused";

    keyring->refuse(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings()->settings().apiToken == QStringLiteral("tok-kept"); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([] { return !SecretStore::instance().hasHeldWrites(); }, 10000));
    const json stored = json::parse(
        Preferences::instance().getString(QStringLiteral("app_settings")).value_or(QString()).toStdString());
    EXPECT_EQ(stored.value("aiExperienceLevel", std::string()), advanced ? "beginner" : "power")
        << "the change made meanwhile was lost";
    EXPECT_EQ(settings()->settings().isAdvancedSettings(), !advanced) << "the reload took the change back";
    EXPECT_EQ(keyring->entries().value(QStringLiteral("app_settings/apiToken")), QStringLiteral("\"tok-kept\""))
        << "the key that could not be read was replaced";
}

TEST_F(KeyringJoin, WhereNoKeyringRunsAChangeIsKeptForTheNextStart)
{
    // No keyring on this desktop at all: nothing stored there can be lost, so
    // the settings a user changes are written (their keys are not).
    ASSERT_TRUE(host.isUp()) << "no TLS stand-in (openssl)";
    settleFirstRun();
    if (HasFatalFailure()) return;
    newKeyring(keyring->entries())->absent(true);
    newCloudClient();
    startApp();
    if (HasFatalFailure()) return;
    const bool advanced = settings()->settings().isAdvancedSettings();

    ASSERT_NO_FATAL_FAILURE(clickTheAdvancedSwitch());
    const auto storedLevel = [] {
        const json stored = json::parse(Preferences::instance()
                                            .getString(QStringLiteral("app_settings"))
                                            .value_or(QStringLiteral("{}"))
                                            .toStdString());
        return stored.value("aiExperienceLevel", std::string());
    };
    const std::string expected = advanced ? "beginner" : "power";
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedLevel() == expected; }, 10000)) << "the change was not written";
    EXPECT_EQ(SecretStore::instance().availability(), SecretStore::Availability::absent);
    EXPECT_FALSE(preferencesFile().contains("tok-kept")) << "a key written in clear";
    EXPECT_TRUE(keyring->written.isEmpty()) << "a keyring that is not there was written";
}

// The lock is set; the next start's keyring read waits (its unlock prompt is
// open): the window shows the lock from its first frame, never the app.
TEST_F(KeyringJoin, TheFirstFrameIsTheLockWhileTheKeyringIsStillAsked)
{
    newKeyring({});
    startApp();
    if (HasFatalFailure()) return;
    TestUtil::await(AppLockService::instance().enable(QStringLiteral("2580"), 4));
    ASSERT_TRUE(AppLockService::instance().isEnabled());
    quitApp();

    newKeyring(keyring->entries())->holdReads();
    showWindow();
    if (HasFatalFailure()) return;
    QSignalSpy frames(view.get(), &QQuickWindow::frameSwapped);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frames.isEmpty(); }, 10000));
    EXPECT_TRUE(AppLockService::instance().isLocked());
    EXPECT_NE(shown("appLockTitle"), nullptr) << "the first frame is not the lock";
    QQuickItem *subtitle = shown("appLockSubtitle");
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->property("text").toString(),
              AppLocalizations::instance().text(QStringLiteral("appLockKeyringWaiting")));
    EXPECT_GT(keyring->readsWaiting(), 0);
    // The PIN typed now is not checked against nothing.
    for (QChar digit : QStringLiteral("2580"))
        QTest::keyClick(view.get(), digit.toLatin1());
    EXPECT_TRUE(AppLockService::instance().isLocked());

    // The keyring answers: the PIN opens the app.
    keyring->releaseReads();
    AppInitializer *initializer = root->initializer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return initializer->settingsLoaded() && !initializer->showSplash(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !AppLockService::instance().verifierReading(); }, 10000));
    for (QChar digit : QStringLiteral("2580"))
        QTest::keyClick(view.get(), digit.toLatin1());
    EXPECT_TRUE(QTest::qWaitFor([] { return !AppLockService::instance().isLocked(); }, 30000));
}

// A cancelled unlock prompt reads as "no such entry" (what the Secret Service
// gives then): "Try again" once the keyring is unlocked asks the keyring
// itself, not what this run read, and says what it found.
TEST_F(KeyringJoin, TryAgainAtTheLockAsksTheKeyringItselfAndSaysWhatItFound)
{
    storeLocale("en");
    newKeyring({});
    startApp();
    if (HasFatalFailure()) return;
    TestUtil::await(AppLockService::instance().enable(QStringLiteral("2580"), 4));
    quitApp();

    const QHash<QString, QString> stored = keyring->entries();
    ASSERT_TRUE(stored.contains(AppLockService::verifierEntry()));
    // Locked and cancelled: the entry reads as absent.
    newKeyring({});
    launchApp();
    if (HasFatalFailure()) return;
    AppLockService &lock = AppLockService::instance();
    ASSERT_TRUE(lock.isLocked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return lock.verifierUnreadable(); }, 10000));
    QQuickItem *retry = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (retry = shown("appLockRetryKeyring")) != nullptr; }, 20000));
    const auto subtitleSays = [&](const char *key) {
        return QTest::qWaitFor(
            [&] {
                QQuickItem *subtitle = shown("appLockSubtitle");
                return subtitle && subtitle->property("text").toString() ==
                                       AppLocalizations::instance().text(QString::fromLatin1(key));
            },
            20000);
    };

    // Still locked: "Try again" says so.
    keyring->refuse(true);
    WindowInput::click(*view, retry);
    EXPECT_TRUE(subtitleSays("appLockKeyringStillLocked"));
    EXPECT_TRUE(lock.isLocked());

    // Unlocked: the entry is there again; "Try again" finds it, says so, and the PIN opens the app.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        keyring->setEntry(it.key(), it.value());
    keyring->refuse(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (retry = shown("appLockRetryKeyring")) != nullptr; }, 20000));
    WindowInput::click(*view, retry);
    EXPECT_TRUE(subtitleSays("appLockKeyringAnswered"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lock.verifierUnreadable(); }, 10000));
    for (QChar digit : QStringLiteral("2580"))
        QTest::keyClick(view.get(), digit.toLatin1());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lock.isLocked(); }, 30000));
}

} // namespace
