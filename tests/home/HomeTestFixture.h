#pragma once

#include "chatscreen/ChatScreenFixture.h"
#include "models/ChatFolder.h"
#include "providers/FolderProvider.h"
#include "screens/home/HomeConversationRows.h"
#include "screens/home/HomeFolderRows.h"
#include "screens/home/HomeScreenModel.h"
#include "services/homesync/HomeSyncService.h"
#include "services/storage/Preferences.h"

#include <QDateTime>
#include <QTimeZone>

#include <nlohmann/json.hpp>

// The chat engine, settings and folders on a fresh database, with a home screen
// model over them. `store` writes real rows the way the app stores them.
class HomeFixture : public ChatScreenFixture
{
protected:
    static constexpr qint64 kNowMs = 1'760'000'000'000; // the rows' clock

    void SetUp() override
    {
        ChatScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        // Settings kept in memory, so a reload gives back what the test set.
        auto stored = std::make_shared<AppSettings>(settings->settings());
        auto services = quietServices();
        services.store.saveSettings = [stored](AppSettings v) { return keepSettings(stored, std::move(v)); };
        services.store.loadSettings = [stored] { return storedSettings(stored); };
        // A start reloads the settings; the built-in personas it would seed and
        // the server profiles it would tidy are remembered in the process's own
        // preferences, whose folder (an earlier test's) may be gone by then.
        services.personas.ensureBuiltinPersonas = [](AppSettings a) -> QCoro::Task<AppSettings> { co_return a; };
        services.cloud.loadServerProfiles = [](AppSettings) -> QCoro::Task<void> { co_return; };
        chat.setSendSettingsProvider(nullptr);
        settings = std::make_unique<SettingsProvider>(services);
        TestUtil::await(settings->updateSettings(*stored));
        chat.setSendSettingsProvider(settings.get());
        prefs = std::make_unique<Preferences>(dir.path() + QStringLiteral("/home-prefs.json"));
        homeSync = std::make_unique<HomeSyncService>(*prefs);
        folders = std::make_unique<FolderProvider>(*homeSync);
        // The home screen's own memory (the personas row) goes to this test's preferences.
        screenServices->preferences = prefs.get();
        home = std::make_unique<HomeScreenModel>();
        home->setServices(screenServices.get());
        home->setClock([] { return QDateTime::fromMSecsSinceEpoch(kNowMs); });
        // One column unless a test widens it: no draft chat is opened beside the list.
        home->setWindowWidth(400);
        home->setWindowHeight(800);
        home->setChatProvider(&chat);
        home->setSettingsProvider(settings.get());
        home->setFolderProvider(folders.get());
    }
    void TearDown() override
    {
        home.reset();
        folders.reset();
        homeSync.reset();
        prefs.reset();
        ChatScreenFixture::TearDown();
    }

    static QCoro::Task<void> keepSettings(std::shared_ptr<AppSettings> stored, AppSettings value)
    {
        *stored = std::move(value);
        co_return;
    }
    static QCoro::Task<SettingsProvider::StoredSettings> storedSettings(std::shared_ptr<AppSettings> stored)
    {
        co_return SettingsProvider::StoredSettings{*stored, std::nullopt};
    }

    struct Row {
        QString id;
        QString title;
        qint64 minutesAgo = 0;
        std::optional<QString> folderId = std::nullopt;
        std::optional<QString> parentId = std::nullopt;
        bool group = false;
    };
    void store(const Row &row)
    {
        nlohmann::ordered_json settings = nlohmann::ordered_json::object();
        if (row.group) settings["isGroupChat"] = true;
        const Timestamp at = Timestamp::fromMillisecondsSinceEpoch(kNowMs - row.minutesAgo * 60'000);
        ChatConversation c{.id = row.id,
                           .title = row.title,
                           .createdAt = at,
                           .updatedAt = at,
                           .settings = JsonObject(settings),
                           .folderId = row.folderId,
                           .parentConversationId = row.parentId};
        TestUtil::await(db.insertConversation(c));
    }
    void storeFolder(const QString &id, const QString &name, int sortOrder = 0)
    {
        TestUtil::await(db.insertFolder(ChatFolder{.id = id, .name = name, .sortOrder = sortOrder}));
    }
    // The local server lists one chat model, and the settings owner has read
    // it; false when its list is not read here.
    bool serveOneModel()
    {
        server.route("GET", QStringLiteral("/api/v0/models"),
                     FakeHttpServer::Response::json(R"({"data":[{"id":"test-model","type":"llm","state":"loaded"}]})"));
        server.route("GET", QStringLiteral("/v1/models"),
                     FakeHttpServer::Response::json(R"({"data":[{"id":"test-model","object":"model"}]})"));
        TestUtil::await(settings->loadAvailableModels(true));
        return !settings->chatAvailableModels().isEmpty();
    }
    // Starts the screen and waits until the stored rows are listed.
    void startHome()
    {
        home->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.isLoading() && !chat.conversations().isEmpty(); }, 10000));
        QCoreApplication::processEvents();
    }
    QStringList rowIds() const
    {
        QStringList ids;
        for (const HomeListRow &r : home->conversations()->rows())
            ids.append(r.id);
        return ids;
    }
    const HomeListRow &row(const QString &id) const
    {
        for (const HomeListRow &r : home->conversations()->rows())
            if (r.id == id) return r;
        static const HomeListRow none;
        return none;
    }

    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<HomeSyncService> homeSync;
    std::unique_ptr<FolderProvider> folders;
    std::unique_ptr<HomeScreenModel> home;
};
