// The race screen drawn offscreen while a scripted race runs to its end.
#include "ArenaTestSupport.h"
#include "screens/arena/ArenaRaceModel.h"
#include "support/QmlTestHarness.h"
#include "support/TestUtil.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace
{

// Short pauses between the five parts let the event loop run, so the screen redraws while text is
// still arriving. The asterisks put Markdown into the answer. Only "c" is faster, at 40 t/s
// against 10, which decides who wins in the tests below.
QCoro::AsyncGenerator<ArenaStreamEvent> viewStream(ArenaContestant contestant)
{
    for (int i = 0; i < 5; ++i) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        ArenaStreamEvent delta = ArenaStreamEvent::delta(QStringLiteral("**%1** part %2 ").arg(contestant.id).arg(i));
        co_yield delta;
    }
    ArenaStreamEvent done = ArenaStreamEvent::done(ArenaMetrics{
        .tokensPerSecond = contestant.id == QLatin1String("c") ? 40.0 : 10.0, .ttftMs = 90, .outputTokens = 9});
    co_yield done;
}

// Shown items of this name under the given one, as drawn (list rows are not
// QObject children of their list).
int shownCount(QQuickItem *item, const char *name)
{
    // A hidden item ends the search for its whole subtree, and a null item counts as 0, so a popup
    // without content gives a failed comparison and not a crash.
    if (!item || !item->isVisible()) return 0;
    int n = item->objectName() == QLatin1String(name) ? 1 : 0;
    // The search goes on below a match, so nested items of the same name are counted too.
    for (QQuickItem *child : item->childItems())
        n += shownCount(child, name);
    return n;
}

QCoro::Task<DeviceCapability> viewDevice()
{
    co_return DeviceCapability{};
}

} // namespace

TEST(ArenaScreenView, ARaceOfTwoAndOfFourDrawsWithoutWarnings)
{
    // With two contestants, a and b tie at 10 t/s and the first in order wins. With four, "c" is
    // in the field and wins on speed.
    for (const int count : {2, 4}) {
        ArenaRaceParams params;
        params.mode = ArenaMode::compare;
        params.prompts = {QStringLiteral("Hello")};
        for (int i = 0; i < count; ++i) {
            ArenaContestant c;
            // Ids run from "a": i = 2 gives "c", the id that viewStream() makes fast.
            c.id = QString(QChar(u'a' + i));
            c.displayName = QStringLiteral("Model ") + c.id;
            c.modelId = c.id;
            c.providerKind = QStringLiteral("cloud");
            c.cloudProviderId = c.id;
            c.color = 0xFF6C5CE7u;
            params.contestants.append(c);
        }
        ArenaRaceHooks hooks;
        hooks.stream = [](const ArenaContestant &c, const AppSettings &, std::function<bool()>, const QString &) {
            return viewStream(c);
        };
        hooks.device = viewDevice;
        auto *race = new ArenaRaceModel(params, hooks);
        // A new harness for each pass keeps the warnings of one field size apart from the other's.
        QmlTestHarness harness;
        QObject *screen = harness.create(QStringLiteral("ArenaScreen"));
        ASSERT_NE(screen, nullptr);
        // The race is created without a parent; this makes the screen its owner, to be deleted
        // along with it.
        race->setParent(screen);
        // Set before the race runs, so the screen follows the streaming from the first part and
        // not just the final state.
        screen->setProperty("race", QVariant::fromValue(race));
        TestUtil::await(race->run());
        harness.settle(100);
        auto *banner = screen->findChild<QQuickItem *>(QStringLiteral("arenaBanner"));
        ASSERT_NE(banner, nullptr);
        EXPECT_TRUE(banner->isVisible());
        EXPECT_EQ(race->bannerText(),
                  count == 4 ? QStringLiteral("Model c · Cloud") : QStringLiteral("Model a · Cloud"));
        // The results button opens the scoring of this race.
        auto *resultsButton = screen->findChild<QQuickItem *>(QStringLiteral("arenaResultsButton"));
        ASSERT_NE(resultsButton, nullptr);
        EXPECT_TRUE(resultsButton->isVisible());
        // Emits the button's signal directly, with no mouse event, so where the button lies plays
        // no part. Its visibility is checked separately above.
        QMetaObject::invokeMethod(resultsButton, "clicked");
        // Looked up as a plain QObject because a popup is not an item itself.
        auto *popup = screen->findChild<QObject *>(QStringLiteral("arenaExplainerPopup"));
        ASSERT_NE(popup, nullptr);
        // "opened" turns true only when the opening transition is over, so the cards are not
        // counted halfway through it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 5000));
        harness.settle(100);
        // The count starts at the content item because a popup's content is drawn in the window's
        // overlay, outside the screen's own item tree.
        EXPECT_EQ(shownCount(popup->property("contentItem").value<QQuickItem *>(), "arenaScoreCard"), count);
        QMetaObject::invokeMethod(popup, "close");
        // Checked last so that warnings from the race, the popup and its closing are included.
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
    }
}

TEST(ArenaScreenView, TheAddSlotOpensTheTwoStepPicker)
{
    QmlTestHarness harness;
    QObject *setup = harness.create(QStringLiteral("ArenaSetupScreen"));
    ASSERT_NE(setup, nullptr);
    harness.settle(100);
    auto *sheet = setup->findChild<QObject *>(QStringLiteral("arenaModelPickerSheet"));
    ASSERT_NE(sheet, nullptr);
    auto *add = setup->findChild<QQuickItem *>(QStringLiteral("arenaAddModel"));
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isVisible());
    // Opens the sheet by its own method. The add slot is only checked to be shown and is not
    // clicked.
    QMetaObject::invokeMethod(sheet, "openPicker");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, 5000));
    harness.settle(100);
    // The content is searched on its own, and a missing content item leads to a failed assertion
    // on `places` instead of a null access.
    auto *content = sheet->property("contentItem").value<QQuickItem *>();
    // This computer and LM Studio at least, whatever is configured.
    auto *places = content ? content->findChild<QQuickItem *>(QStringLiteral("arenaPickerPlaces")) : nullptr;
    ASSERT_NE(places, nullptr);
    // A lower bound, since configured providers can add further places.
    EXPECT_GE(places->property("count").toInt(), 2);
    QMetaObject::invokeMethod(sheet, "close");
    harness.settle(50);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
}

#include "support/ShownQmlView.h"

namespace
{

// Collects the items that shownCount() would count, a parent before its children and siblings in
// child order. The checks below rely on that order to compare a cell with the one on its left.
QList<QQuickItem *> shownNamed(QQuickItem *item, const char *name)
{
    QList<QQuickItem *> out;
    if (!item || !item->isVisible()) return out;
    if (item->objectName() == QLatin1String(name)) out.append(item);
    for (QQuickItem *child : item->childItems())
        out += shownNamed(child, name);
    return out;
}

} // namespace

// Each figure of a card stands in its own cell, its label under its value, and
// nothing is cut; the drawn race is saved when PARVEL_SCREENSHOT_DIR is set.
TEST(ArenaScreenView, EachFigureSitsOverItsOwnLabel)
{
    for (const int count : {2, 4}) {
        ArenaRaceParams params;
        params.mode = ArenaMode::compare;
        params.prompts = {QStringLiteral("Explain how a bicycle stays upright.")};
        for (int i = 0; i < count; ++i) {
            ArenaContestant c;
            c.id = QString(QChar(u'a' + i));
            c.displayName = QStringLiteral("Model ") + c.id;
            c.modelId = c.id;
            // The provider kinds alternate, so both field sizes hold a cloud and a local
            // contestant.
            c.providerKind = i % 2 ? QStringLiteral("ollama") : QStringLiteral("cloud");
            c.cloudProviderId = c.id;
            c.paramsB = 8;
            c.quant = QStringLiteral("Q4_K_M");
            c.sizeMb = 4900;
            c.color = i % 2 ? 0xFF00B894u : 0xFF6C5CE7u;
            params.contestants.append(c);
        }
        ArenaRaceHooks hooks;
        hooks.stream = [](const ArenaContestant &c, const AppSettings &, std::function<bool()>, const QString &) {
            return viewStream(c);
        };
        hooks.device = viewDevice;
        ShownQmlView shown(QStringLiteral("ArenaScreen"), {}, QSize(720, 900));
        // Must come first: a view that failed to load may have no root to hand the race to.
        ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
        auto *race = new ArenaRaceModel(params, hooks);
        race->setParent(shown.root);
        shown.root->setProperty("race", QVariant::fromValue(race));
        TestUtil::await(race->run());
        QTest::qWait(200);

        // One strip per card is found, and the first one is measured.
        const QList<QQuickItem *> strips = shownNamed(shown.item(), "arenaFigures");
        ASSERT_FALSE(strips.isEmpty());
        // The row places its cells only at its next polish, which a loaded
        // machine can hold back: wait for the row rather than a fixed time.
        QList<QQuickItem *> cells;
        // The cells are looked up again at each poll, so after the wait the list holds the latest
        // state. Before the row is laid out its cells can lie on top of each other: with cells 100
        // wide, the second at x = 0 is left of 99.5 and the poll goes on. The half pixel allows
        // for rounding.
        const bool placed = QTest::qWaitFor(
            [&] {
                cells = shownNamed(strips.front(), "arenaFigure");
                for (int i = 1; i < cells.size(); ++i) {
                    if (cells[i]->x() < cells[i - 1]->x() + cells[i - 1]->width() - 0.5) return false;
                }
                return cells.size() == 5;
            },
            5000);
        // The count is asserted before any indexing, while a late layout is only an EXPECT, so the
        // loop below still reports which cell is out of place.
        ASSERT_EQ(cells.size(), 5);
        EXPECT_TRUE(placed) << "the row's five cells never stood side by side";
        QStringList labels;
        for (int i = 0; i < cells.size(); ++i) {
            QQuickItem *cell = cells[i];
            const QList<QQuickItem *> parts = cell->childItems();
            // The parts are read by position: the value is the second child and the label the
            // third. Adding or reordering children in the cell breaks the checks that follow.
            ASSERT_EQ(parts.size(), 3);
            QQuickItem *value = parts[1];
            QQuickItem *label = parts[2];
            labels << label->property("text").toString();
            // An exact fifth leaves no room for gaps: a strip 500 wide must give five cells of
            // 100.
            EXPECT_DOUBLE_EQ(cell->width(), strips.front()->width() / 5);
            if (i > 0) {
                EXPECT_GE(cell->x(), cells[i - 1]->x() + cells[i - 1]->width() - 0.5);
            }
            EXPECT_GE(label->y(), value->y() + value->height()) << labels.back().toStdString();
            // The implicit width is what the text needs when drawn in full. If it is larger than
            // the cell, the text would be cut or run into the next figure.
            EXPECT_LE(label->property("implicitWidth").toReal(), cell->width()) << labels.back().toStdString();
            EXPECT_LE(value->property("implicitWidth").toReal(), cell->width())
                << value->property("text").toString().toStdString();
        }
        EXPECT_EQ(labels, QStringList({QStringLiteral("Speed"), QStringLiteral("First token"), QStringLiteral("Load"),
                                       QStringLiteral("Tokens"), QStringLiteral("Fit")}));
        // Once the race is over, the button for picking a favourite has to be on show.
        EXPECT_FALSE(shownNamed(shown.item(), "arenaPick").isEmpty());

        const QString dir = qEnvironmentVariable("PARVEL_SCREENSHOT_DIR");
        if (!dir.isEmpty()) shown.view.grabWindow().save(dir + QStringLiteral("/arena-race-%1.png").arg(count));
        EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
    }
}
