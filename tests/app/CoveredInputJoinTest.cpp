// A page or dialog drawn over another keeps the user's clicks to itself: in the
// composed app, clicks on the theme editor (a page over the themes page, over the
// appearance page) and on its colour dialog change nothing underneath, and the
// dialog's Cancel closes it for good.
#include "ComposedApp.h"

#include <QQuickWindow>

namespace
{

class CoveredInputApp : public ComposedApp
{
protected:
    QQuickItem *within(QQuickItem *root, const char *name) const { return QuickItems::findShown(root, name); }

    // An open popup by object name, as the item it draws.
    QQuickItem *openPopup(const QString &name) const
    {
        for (QObject *object : QuickItems::allObjects(view->contentItem()))
            if (object->objectName() == name && object->property("opened").toBool())
                return object->property("contentItem").value<QQuickItem *>();
        return nullptr;
    }

    static QRectF sceneRect(const QQuickItem *item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    // Settings → Appearance → the theme row → Create, each by a click.
    void openThemeEditor()
    {
        startApp();
        DesktopShellModel *shell = shellModel();
        ASSERT_NE(shell, nullptr);
        shell->switchTab(DesktopShellModel::Settings);
        QQuickItem *settings = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (settings = shown("shellSettings")) != nullptr; }, 10000));
        QQuickItem *nav = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return (nav = QuickItems::findShownWith(settings, "text", QStringLiteral("Appearance"))) != nullptr;
            },
            10000));
        QuickItems::click(*view, nav);
        QQuickItem *themeRow = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (themeRow = shown("themeRow")) != nullptr; }, 10000));
        QuickItems::click(*view, themeRow);
        ASSERT_TRUE(QTest::qWaitFor([&] { return (themes = shown("themeSettings")) != nullptr; }, 10000));
        QQuickItem *create = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (create = within(themes, "themeCreate")) != nullptr; }, 5000));
        QTest::qWait(300);
        QuickItems::click(*view, create);
        ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = shown("themeEditor")) != nullptr; }, 10000));
        QTest::qWait(300);
    }

    QQuickItem *themes = nullptr;
    QQuickItem *editor = nullptr;
};

TEST_F(CoveredInputApp, ClicksOnTheThemeEditorAndItsColourDialogStayThere)
{
    openThemeEditor();
    if (HasFatalFailure()) return;
    const std::string themeBefore = ThemeProvider::instance().currentTheme().id.toStdString();

    // Preview lies over the themes page's Community tab and the appearance
    // page's wallpaper: only the editor changes tab.
    QQuickItem *preview = within(editor, "themeTab_2");
    QQuickItem *community = within(themes, "themeTab_1");
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(community, nullptr);
    ASSERT_TRUE(
        sceneRect(community).contains(preview->mapToScene(QPointF(preview->width() / 2, preview->height() / 2))))
        << "the fixture's layout no longer puts Preview over Community";
    QuickItems::click(*view, preview);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->property("tab").toInt() == 2; }, 3000));
    QTest::qWait(200);
    EXPECT_EQ(themes->property("tab").toInt(), 0) << "the themes page under the editor took the click";

    // The colour dialog: a swatch that lies over another theme's card picks the
    // colour and leaves the theme in use alone.
    QuickItems::click(*view, within(editor, "themeTab_0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->property("tab").toInt() == 0; }, 3000));
    QQuickItem *seedRow = QuickItems::findShownWith(editor, "text", QStringLiteral("Seed Color"));
    ASSERT_NE(seedRow, nullptr);
    QuickItems::click(*view, seedRow);
    QQuickItem *dialog = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (dialog = openPopup(QStringLiteral("themeColorDialog"))) != nullptr; }, 5000));
    QTest::qWait(400);
    QQuickItem *preview0 = within(dialog, "colorPreview");
    ASSERT_NE(preview0, nullptr);
    QObject *editorModel = editor->property("model").value<QObject *>();
    ASSERT_NE(editorModel, nullptr);
    const QColor seedBefore = editorModel->property("seedColor").value<QColor>();

    QQuickItem *otherCard = ComposedAppSupport::findItem(themes, [&](QQuickItem *item) {
        return item->isVisible() && item->objectName().startsWith(QLatin1String("themeCard_")) &&
               item->objectName() != QLatin1String("themeCard_") + QString::fromStdString(themeBefore);
    });
    ASSERT_NE(otherCard, nullptr);
    const QRectF cardRect = sceneRect(otherCard);
    QQuickItem *swatch = ComposedAppSupport::findItem(dialog, [&](QQuickItem *item) {
        return item->isVisible() && item->width() == 28 && item->height() == 28 &&
               cardRect.contains(item->mapToScene(QPointF(14, 14)));
    });
    ASSERT_NE(swatch, nullptr) << "no swatch of the dialog lies over another theme's card";
    const QColor swatchColour = swatch->property("color").value<QColor>();
    QuickItems::click(*view, swatch);
    QTest::qWait(300);
    EXPECT_EQ(ThemeProvider::instance().currentTheme().id.toStdString(), themeBefore)
        << "the card under the dialog took the click";
    EXPECT_EQ(preview0->property("color").value<QColor>().rgb(), swatchColour.rgb());

    // Cancel closes the dialog; the row under the button does not open it again.
    QQuickItem *cancel = QuickItems::findShownWith(dialog, "text", QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    QuickItems::click(*view, cancel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return openPopup(QStringLiteral("themeColorDialog")) == nullptr; }, 3000));
    QTest::qWait(500);
    EXPECT_EQ(openPopup(QStringLiteral("themeColorDialog")), nullptr) << "the dialog opened again";
    EXPECT_EQ(editorModel->property("seedColor").value<QColor>(), seedBefore) << "Cancel changed the seed colour";
}

} // namespace
