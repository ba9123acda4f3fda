// The themes as a user sees them: in German the built-in theme is called
// the same on the Appearance card and in the list of themes; and a theme the
// user shared and then got back from the gallery is listed once as their own
// and once as the gallery's copy (under the gallery's id), never twice as the
// same theme.
#include "ComposedApp.h"

#include "l10n/MessageCatalogue.h"
#include "support/WindowInput.h"

#include <QSet>

#include <algorithm>

using namespace ComposedAppSupport;

namespace
{

// Drives the Themes page with real clicks and key presses and judges it by the items on screen,
// not by the models behind them. Both tests start the app, reach the page through settingsNav and
// openThemesFrom, and then look everything up inside the open popup. Each step waits for the sign
// that the one before has ended, such as a popup closing or a button going away, because saving,
// sharing and fetching finish later than the click that begins them. The sharing test remembers
// the new theme's id and compares the list of ids before and after the round trip.
class ThemeNames : public ComposedApp
{
protected:
    // A Qt Quick popup reports "opened" only when it is fully open, with no enter or exit
    // transition running. Null therefore means absent, still opening or already closing, and the
    // tests poll for both outcomes. Objects without that property read as false and are passed
    // over.
    QQuickItem *openPopup(const QString &name) const
    {
        for (QObject *object : QuickItems::allObjects(view->contentItem()))
            if (object->objectName() == name && object->property("opened").toBool())
                return object->property("contentItem").value<QQuickItem *>();
        return nullptr;
    }
    QQuickItem *settingsNav()
    {
        shellModel()->switchTab(DesktopShellModel::Settings);
        QQuickItem *hub = nullptr;
        // EXPECT rather than ASSERT, since a method that returns a value cannot use ASSERT. On a
        // timeout the hub stays null, and so does the result, which the callers assert on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (hub = shown("shellSettings")) != nullptr; }, 10000));
        dismissGetReady(2000);
        closeModelSheet();
        return hub ? QuickItems::findShown(hub, "settingsNav") : nullptr;
    }
    // Waits for the item named `name` on the open page `popup` and clicks it.
    void clickOn(const QString &popup, const QString &name)
    {
        QQuickItem *item = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The page is looked up anew in each round, as it may not be fully open in the
                // first ones. The item found in the last round is the one clicked.
                QQuickItem *page = openPopup(popup);
                return page && (item = QuickItems::findShown(page, name.toUtf8().constData())) != nullptr;
            },
            10000))
            << name.toStdString() << " is not shown";
        // Lets movement and layout settle, so that the click lands where the item ends up.
        QTest::qWait(200);
        WindowInput::click(*view, item);
    }
    // The ids of the cards of "My Themes", top to bottom.
    QStringList myThemeIds() const
    {
        // Pairs sort by the top edge first and by id only on a tie, so the result follows the
        // screen rather than the order in which the objects are walked.
        QList<std::pair<qreal, QString>> cards;
        QQuickItem *page = openPopup(QStringLiteral("themesPage"));
        QQuickItem *list = page ? QuickItems::findShown(page, "myThemesList") : nullptr;
        for (QObject *object : QuickItems::allObjects(list)) {
            auto *card = qobject_cast<QQuickItem *>(object);
            // The prefix is ten characters long, so mid(10) turns "themeCard_default" into
            // "default". Hidden cards are not counted.
            if (card && card->isVisible() && card->objectName().startsWith(QLatin1String("themeCard_")))
                cards.append({WindowInput::sceneRect(card).top(), card->objectName().mid(10)});
        }
        std::sort(cards.begin(), cards.end());
        QStringList ids;
        for (const auto &card : std::as_const(cards))
            ids.append(card.second);
        return ids;
    }
};

TEST_F(ThemeNames, InGermanTheBuiltInThemeHasOneNameOnTheCardAndInTheList)
{
    // Stored before the start, so that the app comes up in German.
    storeLocale("de");
    startApp();
    // The expected name comes from the catalogue, so rewording the translation does not break the
    // test. A null pointer means that the key has no German text.
    const QString *german = MessageCatalogue::forLanguage(QStringLiteral("de")).text(QStringLiteral("defaultLabel"));
    ASSERT_TRUE(german);
    QQuickItem *nav = settingsNav();
    ASSERT_NE(nav, nullptr);
    openThemesFrom(nav);
    // A fatal failure inside a helper returns from that helper only, so the test has to stop
    // itself here.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return openPopup(QStringLiteral("themesPage")) != nullptr; }, 10000));
    QQuickItem *card = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem *page = openPopup(QStringLiteral("themesPage"));
            return page && (card = QuickItems::findShown(page, "themeCard_default")) != nullptr;
        },
        10000));
    screenshot(QStringLiteral("themes-german"));
    EXPECT_NE(QuickItems::findShownWith(card, "text", *german), nullptr)
        << "the built-in theme is not called \"" << german->toStdString() << "\" in the list";
    // Holds together with the check above only while the German name differs from "Default".
    EXPECT_EQ(QuickItems::findShownWith(card, "text", QStringLiteral("Default")), nullptr)
        << "the list calls the built-in theme \"Default\"";
    // The Appearance card, once the page is put away, says the same.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return openPopup(QStringLiteral("themesPage")) == nullptr; }, 5000));
    QQuickItem *themeRow = shown("themeRow");
    ASSERT_NE(themeRow, nullptr);
    EXPECT_NE(QuickItems::findShownWith(themeRow, "text", *german), nullptr)
        << "the Appearance card does not call it \"" << german->toStdString() << "\"";
}

TEST_F(ThemeNames, ASharedThemeGotBackIsListedBesideTheOwnCopyNotTwice)
{
    startApp();
    QQuickItem *nav = settingsNav();
    ASSERT_NE(nav, nullptr);
    openThemesFrom(nav);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return openPopup(QStringLiteral("themesPage")) != nullptr; }, 10000));
    const QString page = QStringLiteral("themesPage");
    const QString editor = QStringLiteral("themeEditorPage");
    clickOn(page, QStringLiteral("themeCreate"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return openPopup(editor) != nullptr; }, 10000));
    // The click puts the focus in the field that the typed keys then go to.
    clickOn(editor, QStringLiteral("themeNameField"));
    typeKeys(QStringLiteral("Dusk"));
    clickOn(editor, QStringLiteral("themeDescriptionField"));
    typeKeys(QStringLiteral("Evening colours"));
    clickOn(editor, QStringLiteral("themeEditorSave"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return openPopup(editor) == nullptr; }, 10000));
    QStringList before;
    // Three cards are the two already listed and the new one. The new one is taken to be the
    // lowest, which is why its id is read from the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (before = myThemeIds()).size() == 3; }, 10000))
        << "the new theme is not listed: " << before.join(u',').toStdString();
    const QString own = before.last();

    // Shared, then got back from the gallery.
    clickOn(page, QStringLiteral("themeUpload"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QuickItems::findShown(openPopup(page), "themeUpload"); }, 15000))
        << "the upload did not end";
    clickOn(page, QStringLiteral("themeTab_1"));
    // The gallery is fetched by Browse, unless it has been already.
    QTest::qWait(300);
    if (QQuickItem *browse = QuickItems::findShown(openPopup(page), "communityBrowse"))
        WindowInput::click(*view, browse);
    QQuickItem *get = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem *shownPage = openPopup(page);
            QQuickItem *list = shownPage ? QuickItems::findShown(shownPage, "communityList") : nullptr;
            return list && (get = QuickItems::findShown(list, "communityGet")) != nullptr;
        },
        15000))
        << "the gallery does not offer the shared theme";
    QTest::qWait(300);
    WindowInput::click(*view, get);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem *shownPage = openPopup(page);
            return shownPage && QuickItems::findShown(shownPage, "communityInstalled") != nullptr;
        },
        15000))
        << "the got theme does not show as installed";
    clickOn(page, QStringLiteral("themeTab_0"));
    QStringList after;
    // Waits for at least four, not exactly four, so that a surplus card reaches the checks below
    // instead of running into the timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (after = myThemeIds()).size() >= 4; }, 10000))
        << after.join(u',').toStdString();
    // A card added late would be missed by the first reading, so the list is read again after a
    // pause.
    QTest::qWait(500);
    after = myThemeIds();
    screenshot(QStringLiteral("themes-shared-and-got"));
    EXPECT_EQ(after.size(), 4) << after.join(u',').toStdString();
    // The set drops repeated ids: a, b, c, c has four entries but a set of three. The count of
    // four alone would let that pass.
    EXPECT_EQ(QSet<QString>(after.cbegin(), after.cend()).size(), after.size())
        << "a theme is listed twice: " << after.join(u',').toStdString();
    EXPECT_EQ(after.count(own), 1);
    // The gallery's copy keeps the gallery's id: the sharer's account, "__" and the own theme's id.
    EXPECT_TRUE(std::any_of(after.cbegin(), after.cend(), [&](const QString &id) {
        return id != own && id.endsWith(QStringLiteral("__") + own);
    })) << after.join(u',').toStdString();
}

} // namespace
