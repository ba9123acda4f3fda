#pragma once

#include "engine/ChatProviderFixture.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "services/storage/Preferences.h"
#include "support/FakeHttpServer.h"
#include "support/FakeSettingsServices.h"
#include "support/TestScreenServices.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QTest>

// The chat engine and the settings owner on a fresh database and preferences in
// a temporary folder; the settings point at a local server that knows no model
// list, so nothing leaves this machine.
class ChatScreenFixture : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        if (HasFatalFailure()) return;
        // The screens remember their questions in this test's own preferences.
        screenPrefs = std::make_unique<Preferences>(dir.path() + QStringLiteral("/screen-prefs.json"));
        screenServices = makeTestScreenServices(screenPrefs.get());
        ASSERT_TRUE(server.listen());
        server.setFallback(FakeHttpServer::Response{.status = 404});
        settings = std::make_unique<SettingsProvider>(quietServices());
        AppSettings s;
        s.serverUrl = server.baseUrlString();
        s.activeProviderKind = QStringLiteral("lmStudio");
        s.selectedModel = QStringLiteral("test-model");
        s.fullWidthAssistantNudgeShown = true;
        // A user past the welcome wizard.
        s.hasCompletedOnboarding = true;
        TestUtil::await(settings->updateSettings(s));
        chat.setSendSettingsProvider(settings.get());
    }
    void TearDown() override
    {
        // A send the test started ends before the engine it runs in goes away.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !chat.isSendingMessage(); }, 20000));
        settings.reset();
        screenServices.reset();
        screenPrefs.reset();
        ChatProviderFixture::TearDown();
    }

    static SettingsProvider::Services quietServices() { return quietSettingsServices({.resumesDownloads = true}); }

    // A stored conversation with the given messages (oldest first).
    QString storeConversation(const QString &id, const QList<ChatMessage> &messages)
    {
        ChatConversation conversation{.id = id, .title = QStringLiteral("Stored ") + id};
        for (const ChatMessage &m : messages)
            conversation.messageIds.append(m.id);
        TestUtil::await(db.insertConversation(conversation));
        for (const ChatMessage &m : messages)
            TestUtil::await(db.insertMessage(m, id));
        TestUtil::await(chat.loadConversations(true));
        return id;
    }

    // What the user sent in the open chat, oldest first: a send stores the user's
    // message before it asks the server (here a local one that knows no model).
    QStringList sentTexts() const
    {
        QStringList texts;
        for (const ChatMessage &m : chat.currentMessages())
            if (m.role == QLatin1String("user")) texts.append(m.content);
        return texts;
    }

    // A message `atMs` after the fixture's epoch.
    static ChatMessage message(const QString &id, const QString &role, const QString &content, qint64 atMs = 0)
    {
        return ChatProviderFixture::message(id, role, content, 1'700'000'000'000 + atMs);
    }

    FakeHttpServer server;
    ChatProvider &chat = provider;
    std::unique_ptr<SettingsProvider> settings;
    std::unique_ptr<Preferences> screenPrefs;
    std::unique_ptr<ScreenServices> screenServices;
};
