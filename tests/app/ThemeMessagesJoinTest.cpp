// The themes page and the theme editor cover the whole window, title strip
// included: the window's toasts must be drawn over them, so their messages
// show. Opened by clicks (Settings → Appearance → the
// theme row → Create); Save without a description says why it did nothing,
// and sharing a saved theme says how it went.
#include "ComposedApp.h"
#include "l10n/AppLocalizations.h"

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
