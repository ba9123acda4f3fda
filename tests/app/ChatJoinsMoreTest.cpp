// More joins of the chat in the composed app: the user's request headers on
// every request a chat makes, a chat reopened while its reply still streams,
// and a reply stopped because it kept repeating itself.
#include "ComposedApp.h"

#include "models/CloudApiProvider.h"
#include "services/cloudapi/CloudApiService.h"

using namespace ComposedAppSupport;
using json = nlohmann::ordered_json;

namespace
{

// Fixture for tests that compare three views of a chat: the bubbles drawn in the list, the rows in
// the store and the requests the fake server recorded. Helpers that return a value use EXPECT,
// since a gtest ASSERT can only return from a void function; a failed wait in them is therefore
// recorded and the helper carries on.
class ComposedAppMore : public ComposedApp
{
protected:
    // Plain copies of a bubble's properties, so a snapshot stays readable after the list rebuilds
    // or destroys the item it came from.
    struct ShownBubble {
        QString id;
        QString role;
        QString answer;
    };

    // The message bubbles the list shows, top to bottom.
    QList<ShownBubble> shownBubbles() const
    {
        QList<ShownBubble> out;
        // With no list on screen the result is empty, which lets polling callers simply try again.
        QQuickItem *list = shown("messageList");
        if (!list) return out;
        QList<QQuickItem *> frames;
        collectFrames(list, frames);
        // The order of child items need not be the order on screen, so the frames are sorted by
        // their top edge. Scene coordinates make frames under different parents comparable.
        std::sort(frames.begin(), frames.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        for (QQuickItem *frame : frames) {
            // The frame itself may not carry the message, so the walk goes up to the nearest
            // ancestor that has an "answer" property. An empty answer is still a valid property,
            // so a reply without text yet counts as a bubble; a frame with no such ancestor is
            // skipped.
            QQuickItem *bubble = frame;
            while (bubble && !bubble->property("answer").isValid())
                bubble = bubble->parentItem();
            if (!bubble) continue;
            out.append({bubble->property("messageId").toString(), bubble->property("role").toString(),
                        bubble->property("answer").toString()});
        }
        return out;
    }

    // Walks the item tree depth first and appends to `out`. A hidden item ends the walk for its
    // whole subtree, so frames below it are not collected. Position is not checked: a visible
    // frame scrolled out of the viewport still counts.
    static void collectFrames(QQuickItem *item, QList<QQuickItem *> &out)
    {
        if (!item || !item->isVisible()) return;
        if (item->objectName().startsWith(QLatin1String("bubbleFrame_"))) out.append(item);
        for (QQuickItem *child : item->childItems())
            collectFrames(child, out);
    }

    QList<ShownBubble> shownReplies() const
    {
        QList<ShownBubble> out;
        for (const ShownBubble &b : shownBubbles())
            if (b.role == QLatin1String("assistant")) out.append(b);
        return out;
    }

    // Failure text for a list of bubbles. Answers over 40 characters are cut to the first 40 and
    // the last 30, so one of 50 characters shows its middle 20 twice; the full size printed after
    // it tells the two cases apart.
    static std::string describe(const QList<ShownBubble> &bubbles)
    {
        std::string out;
        for (const ShownBubble &b : bubbles)
            out += "[" + b.role.toStdString() + " " + b.id.toStdString() + ": " + b.answer.left(40).toStdString() +
                   (b.answer.size() > 40 ? " ... " + b.answer.right(30).toStdString() : std::string()) + " (" +
                   std::to_string(b.answer.size()) + " chars)] ";
        return out;
    }

    // The stop line under the reply `id`, when the screen shows it.
    QQuickItem *shownStopLine(const QString &id) const
    {
        // Kept in a named variable because `constData()` points into it and must stay valid during
        // the lookup.
        const QByteArray name = ("bubbleFrame_" + id).toUtf8();
        QQuickItem *frame = shown(name.constData());
        if (!frame) return nullptr;
        QQuickItem *bubble = frame;
        while (bubble && !bubble->property("answer").isValid())
            bubble = bubble->parentItem();
        QQuickItem *line = QuickItems::findShown(bubble, "replyStopLine");
        // A line item with zero height takes no room on screen and is treated as absent.
        return line && line->height() > 0 ? line : nullptr;
    }

    // Sends `text` in a new chat and waits until the reply is stored.
    QString sendInNewChat(const QString &text)
    {
        // The order matters: the chat's id is read only after the screen has switched to the chat
        // body, and the request count is taken before the text is sent.
        pressNewChat();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return screenModel()->bodyState() == ChatScreenModel::BodyState::Chat; }, 10000));
        const QString id = chat()->currentConversationId();
        // Waiting for the count to rise shows that sending has begun. Without it the wait for
        // `isSendingMessage()` to turn false could succeed at once, before the reply had started.
        const int before = server.requestCount(QStringLiteral("/v1/chat/completions"));
        typeAndSend(text);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return server.requestCount(QStringLiteral("/v1/chat/completions")) > before; }, 15000));
        // A reply of a few kilobytes of table is laid out again as it grows:
        // with the sanitizers on two loaded cores that takes well over 30 s.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 180000)) << bannerText();
        return id;
    }

    // The last row of a chat that should hold exactly one question and one reply. A wrong row
    // count fails the test but does not stop it, so the empty list is checked again before
    // `last()`. Returns nullopt when the last row is not the assistant's.
    std::optional<ChatMessage> storedReply(const QString &conversationId)
    {
        const QList<ChatMessage> rows = storedMessages(conversationId);
        EXPECT_EQ(rows.size(), 2);
        if (rows.isEmpty() || rows.last().role != QLatin1String("assistant")) return std::nullopt;
        return rows.last();
    }
};

// One answer for every chat-completions request: streamed when asked for.
FakeHttpServer::Response answerAnyCompletion(const FakeHttpServer::Request &request)
{
    // Parsing with exceptions turned off gives a discarded value for a malformed body. That is not
    // an object, so such a request falls through to the plain `{}` answer at the end.
    const json body = json::parse(request.body.toStdString(), nullptr, false);
    const bool title = request.body.contains("Create a title for this chat");
    // The title pieces join to "Borrow checking lifetimes", the same text as the unstreamed
    // answer, so a title request gets the same title whether or not it asks for a stream.
    if (body.is_object() && body.value("stream", false))
        return title ? streamedReply({"Borrow checking ", "lifetimes"})
                     : streamedReply({"The borrow checker ", "tracks lifetimes."});
    // In nlohmann's brace syntax a list of string-keyed pairs becomes an object and one more pair
    // of braces makes an array, so `choices` is an array holding a single object.
    const json whole{
        {"choices",
         {{{"message", {{"role", "assistant"}, {"content", "Borrow checking lifetimes"}}}, {"finish_reason", "stop"}}}},
        {"usage", {{"prompt_tokens", 5}, {"completion_tokens", 4}, {"total_tokens", 9}}}};
    return FakeHttpServer::Response::json(QByteArray::fromStdString(body.is_object() ? whole.dump() : "{}"));
}

// Drives three kinds of request through one server, waiting for each before causing the next, and
// only then checks the headers on everything the server recorded.
TEST_F(ComposedAppMore, TheUsersRequestHeadersGoWithTheReplyItsTitleAndACompaction)
{
    startApp();
    connectJan(true);
    server.route("POST", QStringLiteral("/v1/chat/completions"),
                 [](const FakeHttpServer::Request &r) { return answerAnyCompletion(r); });
    // The server's own headers, as its edit sheet saves them: a proxy key and
    // the CF-Access pair.
    std::optional<CloudApiProvider> jan = CloudApiService::instance().activeProvider();
    ASSERT_TRUE(jan.has_value());
    // `jan` is a local copy; the edits count only once `saveProvider` has stored them, and that is
    // awaited before the first message goes out.
    jan->customHeadersEnabled = true;
    jan->customHeaders =
        HttpHeaders::fromTextMap(TextMap{{QStringLiteral("X-Proxy-Key"), QStringLiteral("gate-7")},
                                         {QStringLiteral("CF-Access-Client-Id"), QStringLiteral("client-id.access")},
                                         {QStringLiteral("CF-Access-Client-Secret"), QStringLiteral("client-secret")}});
    TestUtil::await(CloudApiService::instance().saveProvider(*jan));
    // Drops what was recorded before the headers were saved, since the loop below demands them on
    // every chat request in the list.
    server.clearRequests();

    // The reply, then the title the chat asks for in the background.
    const QString id = sendInNewChat(QStringLiteral("How does the borrow checker decide lifetimes"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return server.requestCount(QStringLiteral("/v1/chat/completions")) >= 2 && chat()->backgroundJobs().idle();
        },
        20000))
        << "no title request; requests: " << server.requestCount();
    // Taken only once the background jobs are idle. A title request still on its way would
    // otherwise raise the count and pass for the compaction.
    const int beforeCompaction = server.requestCount(QStringLiteral("/v1/chat/completions"));
    // The chat's "compact" action.
    screenModel()->compact();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.requestCount(QStringLiteral("/v1/chat/completions")) > beforeCompaction; }, 20000))
        << "no compaction request " << bannerText();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat()->backgroundJobs().idle() && !chat()->isSendingMessage(); }, 20000));

    int streamed = 0;
    int whole = 0;
    int titles = 0;
    for (const FakeHttpServer::Request &r : server.requests()) {
        if (!r.path.endsWith(QLatin1String("/chat/completions"))) continue;
        SCOPED_TRACE(r.body.left(200).toStdString());
        // The conditional below picks which counter to raise. A body that does not parse, or has
        // no `stream` field, counts as whole.
        const json body = json::parse(r.body.toStdString(), nullptr, false);
        (body.is_object() && body.value("stream", false) ? streamed : whole) += 1;
        if (r.body.contains("Create a title for this chat")) ++titles;
        EXPECT_EQ(r.header("X-Proxy-Key"), "gate-7");
        EXPECT_EQ(r.header("CF-Access-Client-Id"), "client-id.access");
        EXPECT_EQ(r.header("CF-Access-Client-Secret"), "client-secret");
    }
    // The totals are lower bounds, so further requests do not fail the test, but the title must be
    // asked for exactly once.
    EXPECT_GE(streamed + whole, 3) << "the reply, the title and the compaction";
    EXPECT_GE(streamed, 1);
    EXPECT_EQ(titles, 1);
    // The title came back through the same server.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto c = chat()->currentConversation();
            return c && c->id == id && c->title.contains(QStringLiteral("Borrow checking"));
        },
        5000))
        << (chat()->currentConversation() ? chat()->currentConversation()->title.toStdString() : std::string());
}

// Leaves a chat in mid-stream and comes back. The checks on `isSendingMessage()` along the way
// guard the premise: had the reply already ended, the rest would pass without testing a live
// stream.
TEST_F(ComposedAppMore, AChatReopenedWhileItsReplyStreamsShowsOneGrowingReplyAndStoresOne)
{
    startApp();
    connectJan(true);
    // Partial saves often, so one is stored before the chat is left.
    chat()->liveReply().setPartialSaveIntervalMs(300);
    QList<QByteArray> pieces;
    QString whole;
    // `whole` grows in step with the pieces so the stored text can be compared exactly. Ten words
    // of 6 characters and eighty of 7, trailing spaces included, make 620 characters.
    for (int i = 0; i < 90; ++i) {
        pieces.append("word" + QByteArray::number(i) + " ");
        whole += QStringLiteral("word%1 ").arg(i);
    }
    server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply(pieces, 80));
    pressNewChat();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel()->bodyState() == ChatScreenModel::BodyState::Chat; }, 10000));
    const QString chatA = chat()->currentConversationId();
    typeAndSend(QStringLiteral("Tell me about rivers"));
    // Streaming, with a partial row stored.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // While the reply streams, its unfinished text is stored as a row whose id starts with
            // `partial_`; finding one shows that a save has happened before the chat is left.
            for (const ChatMessage &m : storedMessages(chatA))
                if (m.id.startsWith(QLatin1String("partial_"))) return true;
            return false;
        },
        20000))
        << bannerText();
    ASSERT_TRUE(chat()->isSendingMessage()) << "the reply ended before the chat was left";

    // Away to another chat and back while the reply still streams.
    store(QStringLiteral("other"), QStringLiteral("Other"),
          {message(QStringLiteral("u0"), QStringLiteral("user"), QStringLiteral("Other question"), 1),
           message(QStringLiteral("a0"), QStringLiteral("assistant"), QStringLiteral("Other answer"), 2)});
    openStored(QStringLiteral("other"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Exactly one reply with this chat's own text also shows that the reply still
            // streaming in the first chat is not drawn here.
            const QList<ShownBubble> replies = shownReplies();
            return replies.size() == 1 && replies.first().answer == QLatin1String("Other answer");
        },
        5000))
        << describe(shownBubbles());
    openStored(chatA);
    ASSERT_TRUE(chat()->isSendingMessage()) << "the reply ended before the chat was opened again";

    // One reply on screen, and it grows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownReplies().size() == 1; }, 5000)) << describe(shownBubbles());
    const qsizetype before = shownReplies().first().answer.size();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // One snapshot per poll, so the size check and `first()` look at the same list.
            const QList<ShownBubble> replies = shownReplies();
            return replies.size() == 1 && replies.first().answer.size() > before;
        },
        5000))
        << "the reply does not grow: " << describe(shownBubbles());
    EXPECT_EQ(shownReplies().size(), 1) << describe(shownBubbles());

    // The end: one reply shown, whole, and one stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Surrounding whitespace is ignored on screen, while the stored content below must
            // match to the last space.
            const QList<ShownBubble> replies = shownReplies();
            return replies.size() == 1 && replies.first().answer.trimmed() == whole.trimmed();
        },
        5000))
        << describe(shownBubbles());
    EXPECT_EQ(shownBubbles().size(), 2) << describe(shownBubbles()) << " expected " << whole.size() << " chars";
    const QList<ChatMessage> stored = storedMessages(chatA);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].role, QStringLiteral("user"));
    EXPECT_EQ(stored[1].role, QStringLiteral("assistant"));
    EXPECT_EQ(stored[1].content, whole);
    // Together with the count of two, this shows that the partial row did not stay behind beside
    // the final reply.
    EXPECT_FALSE(stored[1].id.startsWith(QLatin1String("partial_")));
    // The row shown is the stored reply, not the one the stream drew into.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownReplies().value(0).id == stored[1].id; }, 5000))
        << describe(shownBubbles()) << " stored " << stored[1].id.toStdString() << ", the chat holds " << [&] {
               // Built by a lambda called on the spot; gtest evaluates a streamed message only
               // when the check fails.
               std::string ids;
               for (const ChatMessage &m : chat()->currentMessages())
                   ids += m.id.toStdString() + " ";
               return ids;
           }();
}

TEST_F(ComposedAppMore, ALoopingReplyIsStoppedKeptAndSaysWhyButALongTableStreamsWhole)
{
    startApp();
    connectJan(true);

    // A reply that says the same sentence over and over.
    QList<QByteArray> looping{"Here is the answer.\n\n"};
    // Eighty repeats of 25 characters give 2000 characters of the same sentence, followed by a
    // closing piece that serves as a marker: if it is stored, the stream was not cut short.
    for (int i = 0; i < 80; ++i)
        looping.append("The river keeps flowing. ");
    looping.append("This never arrives.");
    server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply(looping, 10));
    const QString stoppedChat = sendInNewChat(QStringLiteral("Tell me about the river"));
    const std::optional<ChatMessage> stopped = storedReply(stoppedChat);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_TRUE(stopped->content.startsWith(QStringLiteral("Here is the answer.\n\nThe river keeps flowing. ")))
        << stopped->content.toStdString();
    EXPECT_FALSE(stopped->content.contains(QStringLiteral("never arrives")));
    // The exact point of the stop is left open; it only has to come before the last repeat.
    EXPECT_LT(stopped->content.count(QStringLiteral("The river keeps flowing.")), 80);
    ASSERT_TRUE(stopped->stats.has_value());
    EXPECT_EQ(stopped->stats->stop_reason, QStringLiteral("repetition"));
    // The screen shows the kept text and the line saying why it ends there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownStopLine(stopped->id) != nullptr; }, 10000))
        << describe(shownBubbles());
    EXPECT_EQ(shownStopLine(stopped->id)->property("text").toString(),
              QStringLiteral("Stopped early: the reply kept repeating itself."));
    // Fatal on purpose, because `first()` below needs an element.
    ASSERT_EQ(shownReplies().size(), 1) << describe(shownBubbles());
    EXPECT_EQ(shownReplies().first().answer.trimmed(), stopped->content.trimmed());
    screenshot(QStringLiteral("app-chat-stopped-reply"));

    // A legitimate 200-row table whose cells hold runs of x streams through whole.
    QList<QByteArray> table{"Here is the table.\n\n", "| # | Code | Note |\n", "|---|---|---|\n"};
    QString tableText = QStringLiteral("Here is the table.\n\n| # | Code | Note |\n|---|---|---|\n");
    // The counterpart to the loop above: each row repeats the run of x, but its numbers differ.
    // Row 1 ends in "item 7" and row 200 in "item 1400", so no two rows are equal.
    for (int row = 1; row <= 200; ++row) {
        const QString line = QStringLiteral("| %1 | xxxxxxxxxxxxx | item %2 |\n").arg(row).arg(row * 7);
        table.append(line.toUtf8());
        tableText += line;
    }
    server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply(table, 2));
    const QString tableChat = sendInNewChat(QStringLiteral("Give me the code table"));
    ASSERT_NE(tableChat, stoppedChat);
    const std::optional<ChatMessage> wholeTable = storedReply(tableChat);
    ASSERT_TRUE(wholeTable.has_value());
    EXPECT_EQ(wholeTable->content.trimmed(), tableText.trimmed());
    // A reply without stats passes as well; only a recorded stop for repetition fails.
    EXPECT_FALSE(wholeTable->stats && wholeTable->stats->stop_reason == QStringLiteral("repetition"));
    // The bubble must be on screen first. `shownStopLine` also returns null when it finds no
    // frame, so the check for a missing line would otherwise prove nothing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shown(("bubbleFrame_" + wholeTable->id).toUtf8().constData()) != nullptr; }, 60000))
        << "stored " << wholeTable->id.toStdString() << ", shown " << describe(shownBubbles());
    // A span in which nothing may happen: no stop line comes under it later.
    QTest::qWait(300); // nothing-happens wait
    EXPECT_EQ(shownStopLine(wholeTable->id), nullptr) << "a stop line under a reply that ended by itself";
}

// Follows a reply through a redirect: first its text in the store and on screen, then the recorded
// requests, pairing each one sent to the old address with its successor at the new one.
TEST_F(ComposedAppMore, AServerBehindARedirectStreamsItsReplyToTheScreenAndTheStore)
{
    startApp();
    connectJan(true);
    // A gateway in front of the server moves its chat route elsewhere on the
    // same machine with a 308, closing the connection after each answer.
    server.route("POST", QStringLiteral("/v1/chat/completions"),
                 FakeHttpServer::Response::withStatus(308).header("Location", "/gateway/v1/chat/completions"));
    server.route("POST", QStringLiteral("/gateway/v1/chat/completions"),
                 [](const FakeHttpServer::Request &r) { return answerAnyCompletion(r); });
    std::optional<CloudApiProvider> jan = CloudApiService::instance().activeProvider();
    ASSERT_TRUE(jan.has_value());
    jan->customHeadersEnabled = true;
    jan->customHeaders = HttpHeaders::fromTextMap(TextMap{{QStringLiteral("X-Proxy-Key"), QStringLiteral("gate-7")}});
    TestUtil::await(CloudApiService::instance().saveProvider(*jan));
    // The check on `requests[1]` further down counts from here, so nothing recorded earlier may
    // remain.
    server.clearRequests();

    const QString id = sendInNewChat(QStringLiteral("How does the borrow checker decide lifetimes"));
    EXPECT_FALSE(chat()->error().has_value()) << bannerText();
    const std::optional<ChatMessage> reply = storedReply(id);
    ASSERT_TRUE(reply.has_value());
    // The two streamed pieces joined, which shows the reply came from the new route.
    EXPECT_EQ(reply->content, QStringLiteral("The borrow checker tracks lifetimes."));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<ShownBubble> replies = shownReplies();
            return !replies.isEmpty() && replies.last().answer == reply->content;
        },
        5000))
        << describe(shownBubbles());

    // Every request went on to the new address with its body and the user's header.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat()->backgroundJobs().idle(); }, 20000));
    // A local list, taken after the background jobs have ended, so the indexes and iterators below
    // all refer to the same unchanging requests.
    const QList<FakeHttpServer::Request> requests = server.requests();
    int moved = 0;
    for (int i = 0; i < requests.size(); ++i) {
        // The whole path is compared; a test on its ending would match the gateway's address too.
        if (requests[i].path != QLatin1String("/v1/chat/completions")) continue;
        SCOPED_TRACE(requests[i].body.left(120).toStdString());
        // The search starts behind request `i`, so only a later request counts as its
        // continuation. Equal bodies tie the two together, which keeps a reply and a title request
        // from being paired with each other.
        const auto next = std::find_if(requests.begin() + i + 1, requests.end(), [&](const FakeHttpServer::Request &r) {
            return r.path == QLatin1String("/gateway/v1/chat/completions") && r.body == requests[i].body;
        });
        ASSERT_NE(next, requests.end()) << "a request did not reach the new address";
        // Status 308 requires the method to be kept, so the POST must not turn into a GET.
        EXPECT_EQ(next->method, "POST");
        EXPECT_EQ(next->header("X-Proxy-Key"), "gate-7");
        ++moved;
    }
    // Keeps the loop from passing with nothing to check.
    EXPECT_GE(moved, 1);
    EXPECT_TRUE(requests.size() >= 2 && requests[1].body.contains("How does the borrow checker decide lifetimes"));
    // Equal counts mean that no request reached the new address beyond those paired above.
    EXPECT_EQ(server.requestCount(QStringLiteral("/gateway/v1/chat/completions")), moved);
}

} // namespace
