#pragma once

#include "engine/ChatProviderFixture.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/welcome/ProviderConnectModel.h"
#include "screens/welcome/ProviderModelSetupModel.h"
#include "screens/welcome/WelcomeWizardModel.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/discovery/LmStudioDiscoveryService.h"
#include "services/ondevice/models/LocalModelCatalog.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/profiles/ServerProfileService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "support/FakeHttpServer.h"
#include "support/FakeSettingsServices.h"
#include "support/TestScreenServices.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

#include <qcoro/qcorotimer.h>

#include <nlohmann/json.hpp>

// A fresh profile on disk: the settings owner, the saved profiles and the cloud
// provider registry all keep their data in the test's own folder (preferences
// file plus the in-memory secure store), the chat engine on a fresh database,
// and a wizard over them. `quiet` is a local server that knows nothing; the
// settings point at it so no request leaves the test's own servers.
class WelcomeFixture : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(quiet.listen());
        provider.setClock({});
        SecretStore::instance().setBackend(std::make_unique<InMemorySecureStore>());
        prefs = std::make_unique<Preferences>(AppPaths::preferencesFile());
        Preferences *p = prefs.get();
        CloudApiService::instance().setStorage({
            [p]() -> QCoro::Task<std::optional<nlohmann::ordered_json>> {
                const QString key = QStringLiteral("cloud_api_providers");
                co_return co_await SecretStore::instance().loadList(*p, key);
            },
            [p](nlohmann::ordered_json list) -> QCoro::Task<void> {
                const QString key = QStringLiteral("cloud_api_providers");
                co_await SecretStore::instance().saveList(*p, key, list);
            },
            [p] { return p->getString(QStringLiteral("cloud_api_active_id")); },
            [p](const std::optional<QString> &id) {
                if (id)
                    p->setString(QStringLiteral("cloud_api_active_id"), *id);
                else
                    p->remove(QStringLiteral("cloud_api_active_id"));
            },
        });
        TestUtil::await(CloudApiService::instance().load(true));
        profiles = std::make_unique<ServerProfileService>(profileStorage(*p));

        auto services = SettingsProvider::defaultServices();
        storeSettingsIn(services, *p, SecretStore::instance());
        services.store.writePreference = [p](QString key, QString text) { p->setString(key, text); };
        ServerProfileService *profilesPtr = profiles.get();
        services.cloud.serverProfiles = [profilesPtr]() -> ServerProfileService & { return *profilesPtr; };
        services.cloud.loadServerProfiles = [profilesPtr](AppSettings settings) {
            return profilesPtr->load(std::move(settings), CloudApiService::instance().providers(), std::nullopt);
        };
        settings = std::make_unique<SettingsProvider>(services);
        AppSettings fresh;
        fresh.serverUrl = quiet.baseUrlString();
        TestUtil::await(settings->updateSettings(fresh));
        TestUtil::await(profiles->load(settings->settings(), {}, std::nullopt));

        provider.setSendSettingsProvider(settings.get());
        SettingsProvider *owner = settings.get();
        provider.setCloudProvidersSource([owner] {
            ChatProvider::CloudProviders cloud;
            cloud.providers = owner->cloudProfiles().providers();
            if (auto active = owner->cloudProfiles().activeProvider(); active && active->isEnabled)
                cloud.active = active;
            return cloud;
        });

        // The store keeps its list in this test's own preferences, never in what
        // an earlier test left in the shared ones.
        LocalModelDownloadService::instance().resetForTesting(prefs.get());
        LocalModelCatalog::setOnboardingPicksForTesting(std::nullopt);
        // No scan leaves the test machine: the scanner finds nothing.
        LmStudioDiscoveryService::instance().setScannerForTesting(
            []() -> QCoro::Task<QList<DiscoveredLmStudioServer>> { co_return {}; });
        screenServices = makeTestScreenServices();
        wizard = std::make_unique<WelcomeWizardModel>();
        wizard->setServices(screenServices.get());
        wizard->setSettingsProvider(settings.get());
    }

    void TearDown() override
    {
        wizard.reset();
        // A scripted download still waiting ends before the fixture it reads goes away.
        downloadEnded = true;
        QTest::qWait(30);
        provider.setSendSettingsProvider(nullptr);
        provider.setCloudProvidersSource({});
        if (settings) TestUtil::await(settings->flushPendingSave());
        settings.reset();
        LocalModelDownloadService::instance().resetForTesting();
        LocalModelCatalog::setOnboardingPicksForTesting(std::nullopt);
        // No scan leaves the test machine: the scanner finds nothing.
        LmStudioDiscoveryService::instance().setScannerForTesting(
            []() -> QCoro::Task<QList<DiscoveredLmStudioServer>> { co_return {}; });
        ChatProviderFixture::TearDown();
    }

    static ServerProfileService::Storage profileStorage(Preferences &p)
    {
        ServerProfileService::Storage s;
        s.loadList = [&p](QString key) { return SecretStore::instance().loadList(p, key); };
        s.saveList = [&p](QString key, nlohmann::ordered_json list) -> QCoro::Task<void> {
            co_await SecretStore::instance().saveList(p, key, list);
        };
        s.readString = [&p](QString key) -> std::optional<QString> {
            if (const auto flag = p.getBool(key)) return *flag ? QStringLiteral("true") : QStringLiteral("false");
            return p.getString(key);
        };
        s.writeString = [&p](QString key, std::optional<QString> value) {
            if (!value)
                p.remove(key);
            else if (key == ServerProfileService::kMigratedKey)
                p.setBool(key, *value == QLatin1String("true"));
            else
                p.setString(key, *value);
        };
        return s;
    }

    // Opens the connect sheet for `kind`, fills it in and presses "Connect";
    // true when the sheet closed connected.
    bool connectThroughSheet(const QString &kind, const QString &address, const QString &port,
                             const QString &key = QString())
    {
        QSignalSpy closed(wizard->connectSheet(), &ProviderConnectModel::finished);
        wizard->openProvider(kind);
        ProviderConnectModel *sheet = wizard->connectSheet();
        sheet->setAddress(address);
        sheet->setPort(port);
        sheet->setApiKey(key);
        const bool connected = TestUtil::await(sheet->runConnect());
        return connected && closed.size() == 1 && closed.first().first().toBool();
    }

    // The models the provider and model dialog lists for the active provider.
    QList<ProviderModelSetupModel::ModelOption> listedModels()
    {
        ProviderModelSetupModel dialog;
        dialog.setSettingsProvider(settings.get());
        dialog.begin();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.loading() && !dialog.modelOptions().isEmpty(); }, 15000));
        return dialog.modelOptions();
    }

    // Picks `model` in the provider and model dialog and confirms it.
    void pickModelInSetupDialog(const QString &model)
    {
        ProviderModelSetupModel dialog;
        dialog.setSettingsProvider(settings.get());
        dialog.begin();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.loading() && !dialog.modelOptions().isEmpty(); }, 30000))
            << settings->connectionError().value_or(QString()).toStdString();
        dialog.selectModel(model);
        ASSERT_TRUE(TestUtil::await(dialog.runConfirm()));
    }

    // Finishes the wizard as "Finish" does and waits until it closed.
    void finishWizard()
    {
        QSignalSpy closed(wizard.get(), &WelcomeWizardModel::closed);
        TestUtil::await(wizard->finish());
        ASSERT_EQ(closed.size(), 1);
        EXPECT_TRUE(closed.first().first().toBool());
    }

    // Sends `text` in a new chat with the settings as the wizard left them and
    // returns the stored assistant reply.
    QString sendFirstMessage(const QString &text)
    {
        TestUtil::await(provider.createNewConversation());
        const QString id = provider.currentConversationId();
        TestUtil::await(provider.sendMessage(text, settings->settings(), nullptr, nullptr));
        EXPECT_FALSE(provider.error()) << provider.error().value_or(QString()).toStdString();
        for (const ChatMessage &m : storedMessages(id))
            if (m.role == QLatin1String("assistant")) return m.content;
        return QString();
    }

    FakeHttpServer quiet;
    // Downloads report `progress` at `speed`, then wait until the test ends them
    // with `downloadError` (empty: success).
    void scriptDownloads(double progress, qint64 speed)
    {
        LocalModelDownloadService::instance().setDownloaderForTesting(
            [this, progress, speed](LocalModelSpec,
                                    std::function<void(double, qint64)> report) -> QCoro::Task<QString> {
                report(progress, speed);
                while (!downloadEnded)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                co_return downloadError;
            });
    }

    bool downloadEnded = false;
    QString downloadError;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<ServerProfileService> profiles;
    std::unique_ptr<SettingsProvider> settings;
    std::unique_ptr<ScreenServices> screenServices;
    std::unique_ptr<WelcomeWizardModel> wizard;
};
