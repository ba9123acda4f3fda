#pragma once

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "models/CloudApiProvider.h"
#include "models/McpServerConfig.h"
#include "providers/chat/ChatProvider.h"
#include "services/review/ReviewService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/Preferences.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"
#include "utils/Timestamp.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A provider on a fresh database in a temporary folder, with a clock the test moves.
class ChatProviderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppPaths::setRootForTesting(dir.path());
        DatabaseService::closeForTesting();
        // The review counters the engine keeps land in this test's own folder.
        reviewCounters = std::make_unique<Preferences>(dir.filePath(QStringLiteral("review-prefs.json")));
        ReviewService::setCounterStoreForTesting(reviewCounters.get());
        provider.setDatabaseService(&db);
        provider.setClock([this] { return Timestamp::fromMillisecondsSinceEpoch(clockMs); });
    }
    void TearDown() override
    {
        // A title a reply started finishes first, so no request outlives the test.
        // It runs against the real llama-server, which a fully loaded machine
        // (every test program at once) slows well past its usual second.
        EXPECT_TRUE(QTest::qWaitFor([this] { return provider.backgroundJobs().idle(); }, 120000));
        DatabaseService::closeForTesting();
        ReviewService::setCounterStoreForTesting(nullptr);
        reviewCounters.reset();
        AppPaths::setRootForTesting(QString());
    }

    static ChatMessage message(const QString &id, const QString &role, const QString &content, qint64 atMs)
    {
        return ChatMessage{
            .id = id, .content = content, .role = role, .timestamp = Timestamp::fromMillisecondsSinceEpoch(atMs)};
    }

    // Routes the chat to an OpenAI-compatible server at `baseUrl`.
    AppSettings openAiCompatibleAt(const QString &baseUrl, const QString &model, CloudApiType type)
    {
        CloudApiProvider server;
        server.id = QStringLiteral("p1");
        server.name = QStringLiteral("Server");
        server.type = type;
        server.baseUrl = baseUrl;
        server.selectedModel = model;
        server.isEnabled = true;
        provider.setCloudProvidersSource([server] {
            ChatProvider::CloudProviders cloud;
            cloud.providers = {server};
            cloud.active = server;
            return cloud;
        });
        AppSettings settings;
        settings.activeProviderKind = type == CloudApiType::ollama ? QStringLiteral("ollama") : QStringLiteral("cloud");
        settings.serverUrl = baseUrl;
        settings.selectedModel = model;
        return settings;
    }

    // Routes the chat to the server at `baseUrl`: through a provider of
    // `cloudType` when one is given, else as the provider kind `kind`.
    AppSettings routedTo(const QString &baseUrl, const QString &kind, std::optional<CloudApiType> cloudType)
    {
        if (cloudType) return openAiCompatibleAt(baseUrl, QStringLiteral("m1"), *cloudType);
        provider.setCloudProvidersSource({});
        AppSettings settings;
        settings.activeProviderKind = kind;
        settings.serverUrl = baseUrl;
        settings.selectedModel = QStringLiteral("m1");
        return settings;
    }

    // LM Studio's own chat API at `baseUrl` with tool use on and one MCP server
    // of the user's, which LM Studio itself calls: the tool loop's V1 route.
    AppSettings lmStudioWithMcpServer(const QString &baseUrl)
    {
        AppSettings settings = routedTo(baseUrl, QStringLiteral("lmStudio"), std::nullopt);
        settings.enableToolUse = true;
        settings.enableWebSearch = false;
        McpServerConfig server;
        server.label = QStringLiteral("Everything");
        server.url = QStringLiteral("https://mcp.example.org/mcp");
        settings.mcpServers = QList<McpServerConfig>{server};
        return settings;
    }

    // Routes the chat to an OpenAI-compatible server at `baseUrl`, the one active provider.
    AppSettings routeToServer(const QString &baseUrl, const QString &model)
    {
        return openAiCompatibleAt(baseUrl, model, CloudApiType::openaiCompatible);
    }

    // A chat-completions stream that answers `text` (JSON-escaped by the caller).
    static FakeHttpServer::Response sseReply(const QByteArray &text, int gapMs = 0)
    {
        return FakeHttpServer::Response::stream(
            {"data: {\"choices\":[{\"delta\":{\"content\":\"" + text + "\"}}]}\n\n", "data: [DONE]\n\n"}, gapMs,
            "text/event-stream");
    }

    // A chat-completions stream of one tool call: `name` with `arguments` (a JSON object's text).
    static FakeHttpServer::Response sseToolCall(const std::string &name, const std::string &arguments)
    {
        using ordered = nlohmann::ordered_json;
        const ordered call{
            {"index", 0}, {"id", "c1"}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments}}}};
        const ordered first{{"choices", {{{"delta", {{"tool_calls", {call}}}}}}}};
        const ordered last{{"choices", {{{"delta", ordered::object()}, {"finish_reason", "tool_calls"}}}}};
        return FakeHttpServer::Response::stream({"data: " + QByteArray::fromStdString(first.dump()) + "\n\ndata: " +
                                                 QByteArray::fromStdString(last.dump()) + "\n\ndata: [DONE]\n\n"},
                                                0, "text/event-stream");
    }

    // Opens a new chat, sends `text` in it and waits for the reply; returns the chat's id.
    QString sendInNewChat(const AppSettings &settings, const QString &text)
    {
        TestUtil::await(provider.createNewConversation());
        const QString id = provider.currentConversationId();
        TestUtil::await(provider.sendMessage(text, settings, nullptr, nullptr));
        return id;
    }

    // The requests of the chat itself: a chat's title and the memories of a
    // turn are asked for in the background after a reply, and whether those
    // requests have arrived yet depends on timing.
    static QList<FakeHttpServer::Request> chatRequests(const FakeHttpServer &server)
    {
        QList<FakeHttpServer::Request> chat;
        for (const FakeHttpServer::Request &r : server.requests())
            if (!r.body.contains("You invent short chat titles") && !r.body.contains("memory extraction assistant") &&
                !r.body.contains("roleplay continuity assistant"))
                chat.append(r);
        return chat;
    }
    static int chatRequestCount(const FakeHttpServer &server) { return int(chatRequests(server).size()); }

    QList<ChatMessage> storedMessages(const QString &conversationId)
    {
        return TestUtil::await(db.getMessagesForConversation(conversationId));
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> reviewCounters;
    DatabaseService db;
    ChatProvider provider;
    qint64 clockMs = 1'700'000'000'000;
};
