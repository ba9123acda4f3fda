/*
 * Checks that list models tell their views about changes with as few signals as possible, by
 * counting the signals of Qt's item models with spies. The keyed diff is first run alone on a
 * small model with a table of before and after layouts. The provider's message and conversation
 * models are then driven through the engine: state is changed, listeners are notified, and the
 * rows follow either when the frame timer fires or at once through sync(). The tests call sync()
 * where they need an exact count at a known point. Spies are mostly attached after the first fill,
 * and their counts add up over a test.
 */
#include "ChatProviderFixture.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/ConversationListModel.h"
#include "providers/chat/KeyedListModel.h"
#include "providers/chat/MessageListModel.h"
#include "services/display/FramePass.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using json = nlohmann::ordered_json;

namespace
{

// ---- The keyed diff on its own ----

struct KeyValue {
    // The key tells whether two rows are the same one across two calls of apply(), while the value
    // may change under it.
    QString key;
    QString value;
    // Compares key and value, which lets the table test hold the model's final rows against the
    // expected ones.
    bool operator==(const KeyValue &) const = default;
};

// The least a model needs on top of the diff: a key for each row, the roles that changed, and the
// data.
class KeyValueModel : public KeyedListModel<KeyValue>
{
public:
    static constexpr int ValueRole = Qt::UserRole + 1;
    QVariant data(const QModelIndex &index, int role) const override
    {
        // rowAt may give null, and then the answer is an empty QVariant instead of a read through
        // the pointer.
        const KeyValue *row = rowAt(index);
        return row && (role == ValueRole || role == Qt::DisplayRole) ? QVariant(row->value) : QVariant();
    }
    void apply(const QList<KeyValue> &rows) { applyRows(rows); }
    void sync() override {} // rows come only through apply()

protected:
    QString rowKey(const KeyValue &row) const override { return row.key; }
    // The rows are not compared here, so this relies on being asked only about rows that differ;
    // the table's unchanged case expects no dataChanged.
    QList<int> changedRoles(const KeyValue &, const KeyValue &) const override { return {ValueRole}; }
};

// "a b=2 c" is three rows; "b=2" has the key b and the value 2 (else the value is the key).
QList<KeyValue> rowsOf(const char *layout)
{
    QList<KeyValue> out;
    // Skipping empty parts makes the empty layout give no rows, which the "emptied" case needs.
    for (const QString &item : QString::fromLatin1(layout).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QLatin1Char('='));
        // "c=9" becomes key c with value 9, while "a" has no second part and becomes key a with
        // value a.
        out.append({parts[0], parts.value(1, parts[0])});
    }
    return out;
}

struct DiffCase {
    const char *name;
    const char *before;
    const char *after;
    // These count signals, not rows: going from "a b c" to "a x y b c" adds two rows but is one
    // insert, as x and y are adjacent.
    int inserts, removes, moves, changes, resets;
    const char *continued = nullptr; // "old>new": the row under old goes on under new
};

TEST(KeyedListModel, SmallestSignalsTable)
{
    // In "a b c d e" to "b d" the rows a, c and e are not adjacent, so three removes are expected.
    // In "a t u" to "a u r" with "t>r", the row t goes on as r, which is one change, and passes u,
    // which is one move. In "a t" to "a t r" the old key is still present beside the new one, so
    // the row cannot be continued and a reset is expected.
    const std::vector<DiffCase> cases = {
        {"nothing changed", "a b c", "a b c", 0, 0, 0, 0, 0},
        {"append one", "a b", "a b c", 1, 0, 0, 0, 0},
        {"a run inserted in the middle is one insert", "a b c", "a x y b c", 1, 0, 0, 0, 0},
        {"a run removed is one remove", "a b c d", "a d", 0, 1, 0, 0, 0},
        {"two separate removals", "a b c d e", "b d", 0, 3, 0, 0, 0},
        {"the last row moves to the top", "a b c", "c a b", 0, 0, 1, 0, 0},
        {"moved and renamed", "a b c", "c=9 a b", 0, 0, 1, 1, 0},
        {"one value changed", "a b c", "a b=2 c", 0, 0, 0, 1, 0},
        {"replaced last row", "a b t", "a b r", 1, 1, 0, 0, 0},
        {"everything new", "a b", "x y z", 1, 1, 0, 0, 0},
        {"emptied", "a b", "", 0, 1, 0, 0, 0},
        {"a repeated key falls back to a reset", "a b", "a a", 0, 0, 0, 0, 1},
        {"a continued row changes in place", "a b t", "a b r", 0, 0, 0, 1, 0, "t>r"},
        {"a continued row moved to the end", "a t u", "a u r", 0, 0, 1, 1, 0, "t>r"},
        {"a continuation of a row not shown is an insert", "a b", "a r", 1, 1, 0, 0, 0, "t>r"},
        {"a continued row beside its old key is a reset", "a t", "a t r", 0, 0, 0, 0, 1, "t>r"},
    };
    for (const DiffCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each case keeps a continuation or leftover rows of one case out of the
        // next.
        KeyValueModel model;
        // The tester checks the model's answers as its signals arrive and aborts the program on a
        // contradiction, which counting signals alone would not find.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The starting rows go in before the spies exist, so filling the model is not counted.
        model.apply(rowsOf(c.before));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // The continuation has to be announced before apply(), since that call works out the diff.
        if (c.continued) {
            const QStringList keys = QString::fromLatin1(c.continued).split(QLatin1Char('>'));
            model.continueRow(keys[0], keys[1]);
        }
        model.apply(rowsOf(c.after));
        // Correct counts are not enough: the rows must also end up exactly as in the after layout.
        EXPECT_EQ(model.rows(), rowsOf(c.after));
        EXPECT_EQ(inserted.count(), c.inserts);
        EXPECT_EQ(removed.count(), c.removes);
        EXPECT_EQ(moved.count(), c.moves);
        EXPECT_EQ(changed.count(), c.changes);
        EXPECT_EQ(reset.count(), c.resets);
    }
}

// ---- The engine's two models ----

class ChatListModelsTest : public ChatProviderFixture
{
protected:
    // Chats made here differ in id, title and update time only, so the creation time cannot
    // explain their order.
    static ChatConversation conversation(const QString &id, const QString &title, qint64 updatedMs)
    {
        return ChatConversation{.id = id,
                                .title = title,
                                .createdAt = Timestamp::fromMillisecondsSinceEpoch(1000),
                                .updatedAt = Timestamp::fromMillisecondsSinceEpoch(updatedMs)};
    }
    QStringList messageIds(const MessageListModel &model)
    {
        QStringList out;
        for (const MessageListRow &row : model.rows())
            out.append(row.message.id);
        return out;
    }
};

// One model is followed from opening a chat to leaving it. The spies' counts run on from step to
// step, so an added step changes the numbers expected after it.
TEST_F(ChatListModelsTest, StreamedRepliesUpdateOneRowAtDisplayRate)
{
    MessageListModel *model = provider.messageModel();
    ASSERT_TRUE(model);
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    TestUtil::await(provider.createNewConversation());
    const QString id = provider.currentConversationId();
    TestUtil::await(
        db.insertMessage(message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("hi"), 1), id));
    // The message went into the database directly, past the provider, so the chat is closed and
    // selected again to bring it into the open list.
    provider.openChat().setConversation(std::nullopt);
    TestUtil::await(provider.selectConversation(id));

    // Opening the chat reaches the model through the frame timer.
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 1; }, 5000));
    // How many resets the spy sees depends on when the frame timer fires, so the later checks
    // compare with this number and not with a fixed one.
    const int resetsAfterOpen = int(reset.count());
    const QHash<int, QByteArray> names = model->roleNames();
    EXPECT_EQ(names.value(MessageListModel::ContentRole), "content");
    EXPECT_EQ(model->data(model->index(0), MessageListModel::RoleRole).toString(), QStringLiteral("user"));

    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    // The temporary reply appears, then grows by many deltas within one frame.
    QList<ChatMessage> shown = provider.currentMessages();
    shown.append(message(QStringLiteral("temp_5"), QStringLiteral("assistant"), QString(), 5));
    provider.openChat().setMessages(shown);
    provider.notifyListeners();
    // Applies the change at once, so that this insert is not merged with the deltas that follow.
    model->sync();
    ASSERT_EQ(inserted.count(), 1);
    // The arguments of rowsInserted are parent, first and last; the first new row is 1, right
    // after u1.
    EXPECT_EQ(inserted.first().at(1).toInt(), 1);
    EXPECT_TRUE(model->data(model->index(1), MessageListModel::IsStreamingRole).toBool());

    QString text;
    // The loop never returns to the event loop, so the frame timer cannot fire in between and
    // fifty notifications wait as one sync. The text ends at 50 x 5 = 250 characters.
    for (int i = 0; i < 50; ++i) {
        text += QStringLiteral("word ");
        shown.last() = message(QStringLiteral("temp_5"), QStringLiteral("assistant"), text, 5);
        provider.openChat().setMessages(shown);
        provider.notifyListeners();
    }
    EXPECT_TRUE(model->hasPendingSync());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->hasPendingSync(); }, 5000));
    ASSERT_EQ(changed.count(), 1);
    // The arguments of dataChanged are top left, bottom right and roles, so at(0) gives the row
    // and at(2) the roles.
    EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(changed.first().at(2).value<QList<int>>(), QList<int>{MessageListModel::ContentRole});
    EXPECT_EQ(model->data(model->index(1), MessageListModel::ContentRole).toString(), text);

    // The stored reply takes the temporary one's place.
    shown.last() = message(QStringLiteral("a1"), QStringLiteral("assistant"), text, 6);
    provider.openChat().setMessages(shown);
    model->sync();
    // The keys temp_5 and a1 differ, so the swap is one remove and one insert; with the insert
    // from before, the insert count is 2.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(messageIds(*model), (QStringList{QStringLiteral("u1"), QStringLiteral("a1")}));

    // A stop drops a streaming row: one remove, no reset.
    shown.append(message(QStringLiteral("temp_7"), QStringLiteral("assistant"), QStringLiteral("par"), 7));
    provider.openChat().setMessages(shown);
    // The flag is set by hand because no request is running, and the sync before the stop makes
    // sure that the row was in the model before it is dropped.
    provider.openChat().setSendingMessage(true);
    model->sync();
    provider.stopGeneration();
    model->sync();
    // The first remove was the swap of temp_5 for a1, the second is temp_7.
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(messageIds(*model), (QStringList{QStringLiteral("u1"), QStringLiteral("a1")}));

    // A failed mark is a change of that row's flag only.
    changed.clear();
    provider.openChat().setError(QStringLiteral("Boom"));
    TestUtil::await(provider.failedTurns().recordSendOutcome(id, QStringLiteral("u1")));
    model->sync();
    EXPECT_EQ(changed.count(), 0); // a reply follows u1: nothing failed
    // Without a1 the user's turn is the last one, so the same call now marks it as failed. The
    // deletion itself is a remove and adds nothing to the count of changes.
    TestUtil::await(provider.editing().deleteSingleMessage(QStringLiteral("a1")));
    TestUtil::await(provider.failedTurns().recordSendOutcome(id, QStringLiteral("u1")));
    model->sync();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(2).value<QList<int>>(), QList<int>{MessageListModel::IsFailedRole});
    EXPECT_TRUE(model->data(model->index(0), MessageListModel::IsFailedRole).toBool());
    EXPECT_EQ(reset.count(), resetsAfterOpen);

    // Another chat is another list: a reset.
    TestUtil::await(provider.createNewConversation());
    model->sync();
    EXPECT_EQ(reset.count(), resetsAfterOpen + 1);
    EXPECT_EQ(model->rowCount(), 0);
}

// A streaming reply's display refresh brings the rows up to date in the same
// pass and announces it, so that the screen's small motion (the typing dots,
// the phase's pulse) moves in the frame the refresh draws: rows reached a
// frame's time later, and motion moving on a beat of its own, drew a frame each.
TEST_F(ChatListModelsTest, EachDisplayRefreshReachesTheRowsInTheSamePassAndIsAnnounced)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    QList<QByteArray> pieces;
    // Twenty-four pieces 40 ms apart take about 960 ms, long enough for several display refreshes
    // to fall within the reply.
    for (int i = 0; i < 24; ++i)
        pieces.append("data: {\"choices\":[{\"delta\":{\"content\":\"w" + QByteArray::number(i) + " \"}}]}\n\n");
    pieces.append("data: [DONE]\n\n");
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::stream(pieces, 40, "text/event-stream"));
    const AppSettings settings = routeToServer(server.baseUrlString(), QStringLiteral("m1"));
    TestUtil::await(provider.createNewConversation());
    MessageListModel *model = provider.messageModel();
    ASSERT_TRUE(model);

    int announced = 0;
    QStringList behind;
    // The lambda holds references to locals of this test while FramePass is a shared instance, so
    // it must be disconnected before they go out of scope. An early return on failure must not be
    // put between the two.
    const auto watch = QObject::connect(&FramePass::instance(), &FramePass::announced, &provider, [&] {
        ++announced;
        const QList<ChatMessage> &messages = provider.currentMessages();
        // A waiting sync or a different row count means that the rows lag behind the messages. The
        // check for an empty list also protects the call of last() below.
        if (model->hasPendingSync() || messages.isEmpty() || model->rowCount() != messages.size()) {
            behind.append(QStringLiteral("%1 rows for %2 messages").arg(model->rowCount()).arg(messages.size()));
            return;
        }
        const QString shown =
            model->data(model->index(model->rowCount() - 1), MessageListModel::ContentRole).toString();
        // Only the last row is compared, as it is the one that grows during the stream.
        if (shown != messages.last().content) behind.append(shown + QStringLiteral(" for ") + messages.last().content);
    });
    TestUtil::await(provider.sendMessage(QStringLiteral("Tell me"), settings, nullptr, nullptr));
    QObject::disconnect(watch);
    // Without this check a reply that announced nothing would leave the list of lagging rows empty
    // and the test would pass.
    EXPECT_GE(announced, 3) << "the reply's refreshes were not announced";
    EXPECT_TRUE(behind.isEmpty()) << behind.join(u'\n').toStdString();
    EXPECT_TRUE(provider.currentMessages().last().content.startsWith(QStringLiteral("w0 w1")));
}

TEST_F(ChatListModelsTest, ConversationListFollowsTheEngine)
{
    ConversationListModel *model = provider.conversationModel();
    ASSERT_TRUE(model);
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The update times fall from 3000 to 1000, so the list starts as c1, c2, c3 and c3 stands in
    // row 2.
    for (const ChatConversation &c : {conversation(QStringLiteral("c1"), QStringLiteral("One"), 3000),
                                      conversation(QStringLiteral("c2"), QStringLiteral("Two"), 2000),
                                      conversation(QStringLiteral("c3"), QStringLiteral("Three"), 1000)}) {
        TestUtil::await(db.insertConversation(c));
        TestUtil::await(db.insertMessage(
            message(c.id + QStringLiteral("-u"), QStringLiteral("user"), QStringLiteral("q"), 1), c.id));
    }
    TestUtil::await(provider.loadConversations());
    model->sync();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->data(model->index(0), ConversationListModel::TitleRole).toString(), QStringLiteral("One"));
    EXPECT_EQ(model->roleNames().value(ConversationListModel::IdRole), "conversationId");

    // Attached after the first load, so the zero counts at the end cover each step from here on.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);

    // Renaming a chat keeps its place: one change of the changed roles.
    TestUtil::await(provider.selectConversation(QStringLiteral("c3")));
    ChatConversation renamed = *provider.currentConversation();
    renamed.title = QStringLiteral("Third");
    TestUtil::await(provider.updateConversation(renamed));
    model->sync();
    // The update time changes along with the title, as the roles below show, yet the row must not
    // move.
    EXPECT_EQ(moved.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), 2);
    const QList<int> roles = changed.first().at(2).value<QList<int>>();
    EXPECT_TRUE(roles.contains(ConversationListModel::TitleRole));
    EXPECT_TRUE(roles.contains(ConversationListModel::UpdatedAtRole));
    EXPECT_FALSE(roles.contains(ConversationListModel::PreviewRole));

    // A reply stored into it brings it to the top: one move.
    clockMs += 1000;
    ChatConversation replied = *provider.currentConversation();
    // The fixture's clock moves only by hand; the added second makes this time later than that of
    // the rename.
    replied.updatedAt = provider.now();
    provider.conversationList().sync(replied);
    provider.notifyListeners();
    model->sync();
    // c3 goes from row 2 to row 0 and carries its new title along, which is one move and no remove
    // with insert.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(model->data(model->index(0), ConversationListModel::IdRole).toString(), QStringLiteral("c3"));
    EXPECT_EQ(model->data(model->index(0), ConversationListModel::TitleRole).toString(), QStringLiteral("Third"));

    // A new draft is not listed; a deleted chat is one remove.
    TestUtil::await(provider.createNewConversation());
    model->sync();
    EXPECT_EQ(inserted.count(), 0);
    TestUtil::await(provider.deleteConversation(QStringLiteral("c2")));
    model->sync();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model->rowCount(), 2);
    // Rename, move, draft and deletion were all told as single row changes, so a view could keep
    // its state throughout.
    EXPECT_EQ(reset.count(), 0);
}

} // namespace
