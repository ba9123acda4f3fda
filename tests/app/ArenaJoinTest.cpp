// The desktop Arena tab in a narrow window (900×700) as a user meets it, with
// an OpenAI-compatible server on 127.0.0.1 as the app's server: the set-up
// offers that server's model (not LM Studio's), a race of the user's own
// prompt runs, the consent is given with its button, and the saved run shows
// in the tab's list once the list is pulled down, each line within the panel.
#include "ComposedApp.h"

using namespace ComposedAppSupport;

namespace
{

class ArenaJoin : public ComposedApp
{
protected:
    // A mouse drag through the window, in small steps, as a hand pulls a list.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
        const int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(view.get(), from + (to - from) * i / steps, 16);
        }
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to, 16);
    }

    static bool fitsWithin(QQuickItem *text, qreal right)
    {
        const qreal end = text->mapToScene(QPointF(text->width(), 0)).x();
        const bool whole = text->property("implicitWidth").toReal() <= text->width() + 0.5;
        return end <= right + 0.5 && (whole || text->property("truncated").toBool());
    }
};

TEST_F(ArenaJoin, ARaceOfTheUsersServerShowsInTheNarrowTabAfterAPull)
{
    startApp({900, 700});
    connectJan(true);
    DesktopShellModel *shell = shellModel();
    ASSERT_NE(shell, nullptr);
    shell->switchTab(DesktopShellModel::Arena);
    QQuickItem *empty = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (empty = shown("arenaHistoryEmptyTitle")) != nullptr; }, 20000));
    EXPECT_EQ(empty->property("text").toString(), QStringLiteral("No past runs yet"));

    // The suggested contestant is the user's server's model, not a model of LM Studio.
    QQuickItem *slot = waitShownWith("text", QStringLiteral("test-model"));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(QuickItems::findShownWith(view->contentItem(), "text", QStringLiteral("LM Studio")), nullptr)
        << "a model of the user's server is offered as LM Studio's";

    // The user's own prompt, a sample chip, Start, then the consent.
    tap(waitShownWith("text", QStringLiteral("Your prompt")));
    // A sample chip shows its prompt's first 28 characters.
    tap(waitShownWith("text", QStringLiteral("Write a haiku about debuggin…")));
    tap(shown("arenaStart"));
    QQuickItem *agree = waitShownWith("text", QStringLiteral("Agree && continue"));
    ASSERT_NE(agree, nullptr);
    screenshot(QStringLiteral("app-arena-consent-900"));
    tap(agree);
    QQuickItem *results = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (results = shown("arenaResultsButton")) != nullptr; }, 60000))
        << "the race did not finish";
    EXPECT_TRUE(settings()->settings().hasAcceptedArenaDataShare);
    EXPECT_TRUE(settings()->settings().arenaShareAnonymousResults);
    screenshot(QStringLiteral("app-arena-race-900"));
    QQuickItem *race = findItem(
        rootItem(), [](QQuickItem *i) { return i->isVisible() && i->property("race").value<QObject *>() != nullptr; });
    ASSERT_NE(race, nullptr);
    tap(waitShownWith("tooltip", QStringLiteral("Back"), race));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("arenaResultsButton") == nullptr; }, 5000));

    // The list is read when the tab opens and when it is pulled down.
    QQuickItem *list = shown("arenaHistoryRuns");
    ASSERT_NE(list, nullptr);
    const QPoint top = list->mapToScene(QPointF(list->width() / 2, 30)).toPoint();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (list->property("count").toInt() > 0) return true;
            drag(top, top + QPoint(0, 260));
            return QTest::qWaitFor([&] { return list->property("count").toInt() > 0; }, 3000);
        },
        30000))
        << "the pulled list shows no run";
    QTest::qWait(300);
    screenshot(QStringLiteral("app-arena-history-900"));
    // Each line of the run sits inside the 300-wide panel, cut with an ellipsis when long.
    const qreal panelRight = list->mapToScene(QPointF(list->width(), 0)).x();
    QList<QQuickItem *> lines;
    collectShown(list, QStringLiteral("arenaRunLine"), lines);
    ASSERT_FALSE(lines.isEmpty());
    for (QQuickItem *line : lines) {
        EXPECT_TRUE(fitsWithin(line, panelRight)) << line->property("text").toString().toStdString();
        EXPECT_TRUE(line->property("text").toString().startsWith(QStringLiteral("1 models · ")))
            << line->property("text").toString().toStdString();
    }
}

} // namespace
