// The themes page and the theme editor cover the whole window, title strip
// included: the window's toasts must be drawn over them, so their messages
// show. Opened by clicks (Settings → Appearance → the theme row → Create);
// Save without a description says why it did nothing, and sharing a saved
// theme says how it went. In German the built-in theme has one name on the
// Appearance card and in the list; a shared theme got back from the gallery
// is listed beside the own copy, not twice.
#include "ComposedApp.h"
#include "l10n/AppLocalizations.h"
#include "l10n/MessageCatalogue.h"
#include "support/WindowInput.h"

#include <QSet>

#include <algorithm>

namespace
{

class ThemeMessagesApp : public ComposedApp
{
protected:
    // The drawn content of an open popup with this object name.
    QQuickItem *openPopup(const QString &name) const
    {
        for (QObject *object : QuickItems::allObjects(view->contentItem()))
            if (object->objectName() == name && object->property("opened").toBool())
                return object->property("contentItem").value<QQuickItem *>();
        return nullptr;
    }

    // The text of the toast shown over the page `popup`, empty when none is.
    QString toastOn(const QString &popup) const
    {
        QQuickItem *page = openPopup(popup);
        if (!page) return {};
        QQuickItem *toast = QuickItems::findShown(view->contentItem(), "glassToast");
        if (!toast || toast->opacity() <= 0) return {};
        // Drawn over the page: its layer of the window's overlay lies above the page's.
        const auto layerOf = [](QQuickItem *item) {
            while (item && item->parentItem() && !item->parentItem()->inherits("QQuickOverlay"))
                item = item->parentItem();
            return item;
        };
        if (layerOf(toast)->z() <= layerOf(page)->z()) return {};
        QQuickItem *text = QuickItems::findShown(toast, "glassToastText");
        return text ? text->property("text").toString() : QString();
    }

    void openThemesPage()
    {
        startApp();
        if (HasFatalFailure()) return;
        shellModel()->switchTab(DesktopShellModel::Settings);
        QQuickItem *settings = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (settings = shown("shellSettings")) != nullptr; }, 10000));
        dismissGetReady(2000);
        closeModelSheet();
        QQuickItem *nav = QuickItems::findShown(settings, "settingsNav");
        openThemesFrom(nav);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QTest::qWaitFor([&] { return openPopup(QStringLiteral("themesPage")) != nullptr; }, 10000));
        QTest::qWait(300);
    }

    // The ids of the cards of "My Themes", top to bottom.
    QStringList myThemeIds() const
    {
        QList<std::pair<qreal, QString>> cards;
        QQuickItem *page = openPopup(QStringLiteral("themesPage"));
        QQuickItem *list = page ? QuickItems::findShown(page, "myThemesList") : nullptr;
        for (QObject *object : QuickItems::allObjects(list)) {
            auto *card = qobject_cast<QQuickItem *>(object);
            if (card && card->isVisible() && card->objectName().startsWith(QLatin1String("themeCard_")))
                cards.append({card->mapToScene(QPointF(0, 0)).y(), card->objectName().mid(10)});
        }
        std::sort(cards.begin(), cards.end());
        QStringList ids;
        for (const auto &card : std::as_const(cards))
            ids.append(card.second);
        return ids;
    }

    void clickOn(const QString &popup, const char *name)
    {
        QQuickItem *item = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QQuickItem *page = openPopup(popup);
                return page && (item = QuickItems::findShown(page, name)) != nullptr;
            },
            10000))
            << name << " is not shown";
        QuickItems::click(*view, item);
    }
};

} // namespace

TEST_F(ThemeMessagesApp, TheEditorAndTheThemesPageShowTheirMessages)
{
    openThemesPage();
    if (HasFatalFailure()) return;
    clickOn(QStringLiteral("themesPage"), "themeCreate");
    ASSERT_TRUE(QTest::qWaitFor([&] { return openPopup(QStringLiteral("themeEditorPage")) != nullptr; }, 10000));
    QTest::qWait(300);

    // A name but no description: Save says what is missing, on the editor.
    clickOn(QStringLiteral("themeEditorPage"), "themeNameField");
    typeKeys(QStringLiteral("Dusk"));
    clickOn(QStringLiteral("themeEditorPage"), "themeEditorSave");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return toastOn(QStringLiteral("themeEditorPage")) == QLatin1String("Description is required"); }, 5000))
        << "the editor shows no message for a missing description";
    EXPECT_NE(openPopup(QStringLiteral("themeEditorPage")), nullptr) << "the editor closed without saving";

    // With a description it saves and hands the theme to the themes page.
    clickOn(QStringLiteral("themeEditorPage"), "themeDescriptionField");
    typeKeys(QStringLiteral("Evening colours"));
    clickOn(QStringLiteral("themeEditorPage"), "themeEditorSave");
    ASSERT_TRUE(QTest::qWaitFor([&] { return openPopup(QStringLiteral("themeEditorPage")) == nullptr; }, 10000));
    QQuickItem *upload = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem *page = openPopup(QStringLiteral("themesPage"));
            return page && (upload = QuickItems::findShown(page, "themeUpload")) != nullptr;
        },
        10000))
        << "the saved theme offers no upload";
    QTest::qWait(300);

    // Sharing says how it went, on the themes page.
    QuickItems::click(*view, upload);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QString text = toastOn(QStringLiteral("themesPage"));
            return text.contains(QLatin1String("Dusk")) || text == QLatin1String("Failed to upload theme");
        },
        15000))
        << "the themes page shows no word about the upload: \"" << toastOn(QStringLiteral("themesPage")).toStdString()
        << "\"";
}

// In German the built-in theme is called the same on the Appearance card
// and in the list of themes.
TEST_F(ThemeMessagesApp, InGermanTheBuiltInThemeHasOneNameOnTheCardAndInTheList)
{
    storeLocale("de");
    openThemesPage();
    if (HasFatalFailure()) return;
    const QString *german = MessageCatalogue::forLanguage(QStringLiteral("de")).text(QStringLiteral("defaultLabel"));
    ASSERT_TRUE(german);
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

// A theme the user shared and then got back from the gallery is listed once
// as their own and once as the gallery's copy, which keeps the gallery's id
// (the sharer's account, "__" and the own theme's id), never twice as the same theme.
TEST_F(ThemeMessagesApp, ASharedThemeGotBackIsListedBesideTheOwnCopyNotTwice)
{
    openThemesPage();
    if (HasFatalFailure()) return;
    const QString page = QStringLiteral("themesPage");
    const QString editor = QStringLiteral("themeEditorPage");
    clickOn(page, "themeCreate");
    ASSERT_TRUE(QTest::qWaitFor([&] { return openPopup(editor) != nullptr; }, 10000));
    clickOn(editor, "themeNameField");
    typeKeys(QStringLiteral("Dusk"));
    clickOn(editor, "themeDescriptionField");
    typeKeys(QStringLiteral("Evening colours"));
    clickOn(editor, "themeEditorSave");
    ASSERT_TRUE(QTest::qWaitFor([&] { return openPopup(editor) == nullptr; }, 10000));
    QStringList before;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (before = myThemeIds()).size() == 3; }, 10000))
        << "the new theme is not listed: " << before.join(u',').toStdString();
    const QString own = before.last();

    // Shared, then got back from the gallery.
    clickOn(page, "themeUpload");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QuickItems::findShown(openPopup(page), "themeUpload"); }, 15000))
        << "the upload did not end";
    clickOn(page, "themeTab_1");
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
    clickOn(page, "themeTab_0");
    QStringList after;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (after = myThemeIds()).size() >= 4; }, 10000))
        << after.join(u',').toStdString();
    QTest::qWait(500);
    after = myThemeIds();
    screenshot(QStringLiteral("themes-shared-and-got"));
    EXPECT_EQ(after.size(), 4) << after.join(u',').toStdString();
    EXPECT_EQ(QSet<QString>(after.cbegin(), after.cend()).size(), after.size())
        << "a theme is listed twice: " << after.join(u',').toStdString();
    EXPECT_EQ(after.count(own), 1);
    // The gallery's copy keeps the gallery's id: the sharer's account, "__" and the own theme's id.
    EXPECT_TRUE(std::any_of(after.cbegin(), after.cend(), [&](const QString &id) {
        return id != own && id.endsWith(QStringLiteral("__") + own);
    })) << after.join(u',').toStdString();
}
