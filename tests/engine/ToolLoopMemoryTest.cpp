// The memory tools in the tool loop: offered only while memory is on, and
// every change they make (save, update, delete) recorded as an event the user
// can undo, with what undoing needs.
#include "ChatProviderFixture.h"
#include "providers/chat/ChatProvider.h"
#include "services/memory/MemoryService.h"
#include "support/FakeHttpServer.h"
#include "support/MapMemoryService.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

using json = nlohmann::ordered_json;

namespace
{

// Puts an in-memory store behind MemoryService and a local fake model server behind the provider.
// Each test scripts the model's replies, runs one send and then compares what was requested,
// stored in the chat, recorded as events and left in the store. The store is a member and gtest
// builds a new fixture for each test, so nothing saved in one test reaches the next.
class ToolLoopMemoryTest : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
        // A fatal failure here ends SetUp and gtest skips the test body, but TearDown still runs,
        // so it must cope with an instance that was not installed.
        ASSERT_TRUE(model.listen());
        MemoryService::setInstanceForTests(&memory);
    }
    void TearDown() override
    {
        // The installed pointer refers to a member of this fixture, or to a local store in the
        // last test, so it is cleared before the fixture goes away.
        MemoryService::setInstanceForTests(nullptr);
        ChatProviderFixture::TearDown();
    }

    QString send()
    {
        AppSettings settings = routeToServer(model.baseUrlString(), QStringLiteral("m1"));
        settings.enableToolUse = true;
        // With web search off, read_url is still expected among the tools, which gives the first
        // test something to compare the memory tools with.
        settings.enableWebSearch = false;
        return sendInNewChat(settings, QStringLiteral("I moved to Bergen."));
    }

    // The arguments are dumped to text because the chat completions format carries them as a
    // string of JSON, not as a nested object.
    static FakeHttpServer::Response memoryToolCall(const std::string &name, const json &arguments)
    {
        return sseToolCall(name, arguments.dump());
    }

    // The index counts chat requests from 0 since the last clearRequests. A body without a tools
    // field gives an empty list instead of throwing.
    QStringList offeredIn(int request) const
    {
        QStringList names;
        const json body = json::parse(chatRequests(model).at(request).body.toStdString());
        for (const json &tool : body.value("tools", json::array()))
            names.append(QString::fromStdString(tool["function"]["name"].get<std::string>()));
        return names;
    }

    FakeHttpServer model;
    MapMemoryService memory;
};

TEST_F(ToolLoopMemoryTest, TheMemoryToolsAreOfferedOnlyWhileMemoryIsOn)
{
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "memory on" : "memory off");
        memory.enabled = on;
        // Without this, offeredIn(0) would read the request of the first pass again in the second
        // one.
        model.clearRequests();
        model.route("POST", "/v1/chat/completions", sseReply("Noted."));
        send();
        ASSERT_EQ(chatRequestCount(model), 1);
        const QStringList offered = offeredIn(0);
        // The control: if no tools were sent at all, the checks below would still pass while
        // memory is off.
        EXPECT_TRUE(offered.contains(QStringLiteral("read_url")));
        // Comparing with the flag checks both directions: present when on, absent when off.
        for (const char *name : {"save_memory", "update_memory", "delete_memory"})
            EXPECT_EQ(offered.contains(QLatin1String(name)), on) << name;
    }
}

TEST_F(ToolLoopMemoryTest, EveryChangeAToolMadeIsRecordedWithWhatUndoingNeeds)
{
    // The key repeats the item's id. The delete call further down names only the text, so the tool
    // has to find this item by its content.
    memory.items[QStringLiteral("old")] = MemoryItem{
        .id = QStringLiteral("old"), .content = QStringLiteral("Likes tea"), .category = QStringLiteral("preference")};
    // One send consumes all four replies: each tool call leads to another request, and the plain
    // text ends the loop. The update names the fact saved one step before, so it succeeds only if
    // the calls run in order on the same store.
    model.routeSequence(
        "POST", "/v1/chat/completions",
        {memoryToolCall("save_memory", {{"fact", "Lives in Bergen"}, {"category", "Personal"}}),
         memoryToolCall("update_memory", {{"old_fact", "Lives in Bergen"}, {"new_fact", "Lives in Oslo"}}),
         memoryToolCall("delete_memory", {{"fact", "Likes tea"}}), sseReply("Noted.")});
    const QString id = send();
    EXPECT_FALSE(provider.error()) << provider.error()->toStdString();

    const QList<ChatMessage> rows = storedMessages(id);
    QStringList results;
    for (const ChatMessage &m : rows) {
        if (m.role == QLatin1String("tool")) results.append(m.content);
    }
    // The tool rows are compared as a list, so their order is checked along with their texts.
    EXPECT_EQ(results, (QStringList{QStringLiteral("Saved to memory: \"Lives in Bergen\""),
                                    QStringLiteral("Updated memory: \"Lives in Oslo\""),
                                    QStringLiteral("Deleted memory: \"Likes tea\"")}));
    // One item at the start, plus one saved, minus one deleted leaves one; the update must change
    // an item, not add another.
    ASSERT_EQ(memory.items.size(), 1u);
    EXPECT_EQ(memory.items.begin()->second.content, QStringLiteral("Lives in Oslo"));
    // The model sent "Personal", so the category is stored in lower case, and an update that names
    // no category leaves it as it was.
    EXPECT_EQ(memory.items.begin()->second.category, QStringLiteral("personal"));

    // After the send the events sit under the reply that made them.
    EXPECT_TRUE(provider.openChat().pendingToolMemoryEvents().isEmpty());
    ASSERT_EQ(rows.last().content, QStringLiteral("Noted."));
    // Events are looked up by the id of the reply, so the assertion above first makes sure that
    // the last row is that reply.
    const QList<MemoryEvent> events = provider.openChat().memoryEventsFor(rows.last().id);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].kind, MemoryEvent::Kind::created);
    EXPECT_EQ(events[0].content, QStringLiteral("Lives in Bergen"));
    EXPECT_EQ(events[1].kind, MemoryEvent::Kind::updated);
    // The same id shows that the update changed the item just saved. Undoing it needs that id and
    // the previous text.
    EXPECT_EQ(events[1].memoryId, events[0].memoryId);
    EXPECT_EQ(events[1].previousContent, QStringLiteral("Lives in Bergen"));
    EXPECT_EQ(events[2].kind, MemoryEvent::Kind::deleted);
    // A deleted item is no longer in the store, so its event has to carry the text and category
    // needed to create it again.
    EXPECT_EQ(events[2].content, QStringLiteral("Likes tea"));
    EXPECT_EQ(events[2].category, QStringLiteral("preference"));
}

TEST_F(ToolLoopMemoryTest, UndoingEachChangeRestoresTheStoreAndDropsTheEvent)
{
    memory.items[QStringLiteral("tea")] = MemoryItem{
        .id = QStringLiteral("tea"), .content = QStringLiteral("Likes tea"), .category = QStringLiteral("preference")};
    memory.items[QStringLiteral("city")] = MemoryItem{.id = QStringLiteral("city"),
                                                      .content = QStringLiteral("Lives in Bergen"),
                                                      .category = QStringLiteral("personal")};
    model.routeSequence(
        "POST", "/v1/chat/completions",
        {memoryToolCall("save_memory", {{"fact", "Has a dog"}, {"category", "lifestyle"}}),
         memoryToolCall("update_memory", {{"old_fact", "Lives in Bergen"}, {"new_fact", "Lives in Oslo"}}),
         memoryToolCall("delete_memory", {{"fact", "Likes tea"}}), sseReply("Noted.")});
    const QString id = send();
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
    const QString replyId = storedMessages(id).last().id;
    // This list is a copy, so the undo loop can walk it while the provider drops its own events
    // one by one.
    const QList<MemoryEvent> events = provider.openChat().memoryEventsFor(replyId);
    ASSERT_EQ(events.size(), 3);

    // Only the texts are compared, in sorted order, because the map is ordered by key and a saved
    // item's key is not known to the test.
    const auto contents = [this] {
        QStringList out;
        for (const auto &[key, item] : memory.items)
            out.append(item.content);
        out.sort();
        return out;
    };
    // Tea and Bergen at the start: the dog is added, Bergen becomes Oslo and tea is removed.
    EXPECT_EQ(contents(), (QStringList{QStringLiteral("Has a dog"), QStringLiteral("Lives in Oslo")}));
    // Undone newest first, as a user would walk back.
    for (qsizetype i = events.size() - 1; i >= 0; --i)
        EXPECT_TRUE(TestUtil::await(provider.memory().undoMemoryEvent(replyId, events[i])));
    EXPECT_EQ(contents(), (QStringList{QStringLiteral("Likes tea"), QStringLiteral("Lives in Bergen")}));
    // The list of texts says nothing about categories, so the one of the restored item is checked
    // here.
    for (const auto &[key, item] : memory.items) {
        if (item.content == QLatin1String("Likes tea")) {
            EXPECT_EQ(item.category, QStringLiteral("preference"));
        }
    }
    EXPECT_TRUE(provider.openChat().memoryEventsFor(replyId).isEmpty());
}

TEST_F(ToolLoopMemoryTest, AnUndoTheStoreRefusesKeepsItsEvent)
{
    model.routeSequence("POST", "/v1/chat/completions",
                        {memoryToolCall("save_memory", {{"fact", "Has a dog"}}), sseReply("Noted.")});
    const QString id = send();
    const QString replyId = storedMessages(id).last().id;
    // Stops the test when there is no event, since first() below must not be called on an empty
    // list.
    ASSERT_EQ(provider.openChat().memoryEventsFor(replyId).size(), 1);
    memory.items.clear(); // gone already: the store cannot delete it
    EXPECT_FALSE(TestUtil::await(
        provider.memory().undoMemoryEvent(replyId, provider.openChat().memoryEventsFor(replyId).first())));
    // The event goes only when the undo succeeds; a refused one leaves the list as it was.
    EXPECT_EQ(provider.openChat().memoryEventsFor(replyId).size(), 1);
}

TEST_F(ToolLoopMemoryTest, AChangeTheStoreRefusesIsNotReportedAsDone)
{
    memory.items[QStringLiteral("m")] = MemoryItem{.id = QStringLiteral("m"), .content = QStringLiteral("Has a cat")};
    // Overrides removal alone, so the fact is still found and the failure comes from the delete
    // step itself.
    class RefusingStore : public MapMemoryService
    {
    public:
        QCoro::Task<bool> removeItem(QString) override { co_return false; }
    } refusing;
    // The items are copied in, so the refusing store knows the same fact. It then takes the place
    // of the fixture's store for this test.
    refusing.items = memory.items;
    MemoryService::setInstanceForTests(&refusing);
    model.routeSequence("POST", "/v1/chat/completions",
                        {memoryToolCall("delete_memory", {{"fact", "Has a cat"}}), sseReply("Ok.")});
    const QString id = send();
    const QList<ChatMessage> rows = storedMessages(id);
    // Guards the index below: the tool result is expected third, after the user's message and the
    // assistant's tool call.
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows[2].content, QStringLiteral("Failed to delete memory."));
    EXPECT_TRUE(provider.openChat().pendingToolMemoryEvents().isEmpty());
}

} // namespace
