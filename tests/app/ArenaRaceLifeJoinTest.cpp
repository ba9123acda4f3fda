// The arena as a user drives it through the window, against an
// OpenAI-compatible server on 127.0.0.1 (the app's server): a race left
// before its end stops its stream and is never saved, and the next race runs
// alone; the contestants offered are the server's own models.
#include "ComposedApp.h"

#include "pro/arena/ArenaHistoryStore.h"
#include "pro/arena/BenchmarkService.h"

using namespace ComposedAppSupport;

namespace
{

class ArenaRaceLifeJoin : public ComposedApp
{
protected:
    QQuickItem *waitShownWith(const char *key, const QString &value, QQuickItem *under = nullptr, int ms = 15000)
    {
        QQuickItem *item = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return (item = QuickItems::findShownWith(under ? under : view->contentItem(), key, value)) != nullptr;
            },
            ms))
            << key << " = " << value.toStdString() << " is not shown";
        return item;
    }

    // A click once the item stands still (the page lays itself out again after each choice).
    void tap(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        QPointF at(-1, -1);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QPointF now = item->mapToScene(QPointF(0, 0));
                const bool still = now == at;
                at = now;
                QTest::qWait(150);
                return still;
            },
            5000));
        QuickItems::click(*view, item);
        QTest::qWait(200);
    }

    // A shown item whose `text` begins with `start` (an answer still growing).
    static QQuickItem *findShownStarting(QQuickItem *root, const QString &start)
    {
        if (!root || !root->isVisible()) return nullptr;
        if (root->property("text").toString().startsWith(start) && root->width() > 0) return root;
        for (QQuickItem *child : root->childItems())
            if (QQuickItem *found = findShownStarting(child, start)) return found;
        return nullptr;
    }

    QQuickItem *racePage() const
    {
        return findItem(rootItem(), [](QQuickItem *i) {
            return i->isVisible() && i->property("controller").value<QObject *>() != nullptr &&
                   i->property("race").value<QObject *>() != nullptr;
        });
    }

    int storedRuns()
    {
        const ArenaHistoryPage page = TestUtil::await(BenchmarkService::instance().fetchHistory());
        EXPECT_FALSE(page.failed);
        return int(page.runs.size());
    }

    void openArenaTab()
    {
        DesktopShellModel *shell = shellModel();
        ASSERT_NE(shell, nullptr);
        shell->switchTab(DesktopShellModel::Arena);
        ASSERT_NE(waitShownWith("text", QStringLiteral("test-model")), nullptr);
    }
};

TEST_F(ArenaRaceLifeJoin, LeavingARaceMidStreamClosesTheStreamAndSavesNothing)
{
    // A reply that takes half a minute, a word every 150 ms.
    QList<QByteArray> words;
    for (int i = 0; i < 200; ++i)
        words.append(QByteArray("word") + QByteArray::number(i) + ' ');
    server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply(words, 150));
    startApp();
    connectJan(true);
    openArenaTab();
    if (HasFatalFailure()) return;

    tap(waitShownWith("text", QStringLiteral("Your prompt")));
    tap(waitShownWith("text", QStringLiteral("Write a haiku about debuggin…")));
    tap(shown("arenaStart"));
    tap(waitShownWith("text", QStringLiteral("Agree && continue")));

    // The answer streams onto the card.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem *page = racePage();
            return page && findShownStarting(page, QStringLiteral("word0 word1 word2")) != nullptr;
        },
        30000))
        << "the race's answer does not stream";
    ASSERT_EQ(server.requestCount(QStringLiteral("/v1/chat/completions")), 1);
    ASSERT_EQ(server.abortedByClient(), 0);

    // Back, mid-race: the stream is closed at once, not when the reply would have ended.
    tap(waitShownWith("tooltip", QStringLiteral("Back"), racePage()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.abortedByClient() == 1; }, 5000)) << "the left race still streams";
    EXPECT_EQ(racePage(), nullptr);
    EXPECT_EQ(storedRuns(), 0) << "a race left before its end was saved";

    // The next race runs alone and is the only one stored.
    server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply({"Short", " answer."}));
    tap(shown("arenaStart"));
    QQuickItem *results = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (results = shown("arenaResultsButton")) != nullptr; }, 30000))
        << "the second race did not finish";
    EXPECT_EQ(server.requestCount(QStringLiteral("/v1/chat/completions")), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedRuns() == 1; }, 10000));
    const ArenaHistoryPage page = TestUtil::await(BenchmarkService::instance().fetchHistory());
    ASSERT_EQ(page.runs.size(), 1);
    ASSERT_EQ(page.runs.front().results.size(), 1);
    EXPECT_EQ(page.runs.front().results.front().content, QStringLiteral("Short answer."));
}

} // namespace
