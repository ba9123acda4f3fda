// The theme editor as a user opens it (Settings → Appearance → the theme row →
// Create, by clicks): clicks on it (a page over the themes page, over the
// appearance page) and on its colour dialog change nothing underneath, and the
// dialog's Cancel closes it for good; in German, it offers the fonts that ship
// and adds none to the font database while it is shown.
#include "ComposedApp.h"
#include "l10n/AppLocalizations.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QSignalSpy>

namespace
{

class ThemeEditorApp : public ComposedApp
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
    void openThemeEditor(const std::function<void()> &beforeCreate = {})
    {
        // As startApp, without waiting for the English "get ready" dialog.
        launchApp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QTest::qWaitFor([&] { return homeModel() != nullptr; }, 30000));
        DesktopShellModel *shell = shellModel();
        ASSERT_NE(shell, nullptr);
        shell->switchTab(DesktopShellModel::Settings);
        QQuickItem *settings = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (settings = shown("shellSettings")) != nullptr; }, 10000));
        // A user without a model is asked once to get one ("Later", in the
        // session's language): Escape puts it away.
        const QString later = AppLocalizations::instance().text(QStringLiteral("connectionPopupDismiss"));
        (void)QTest::qWaitFor([&] { return QuickItems::findShownWith(view->contentItem(), "text", later) != nullptr; },
                              10000);
        // Escape again when the dialog was still opening and let it pass.
        for (int tries = 0; tries < 6 && QuickItems::findShownWith(view->contentItem(), "text", later); ++tries) {
            settle();
            QTest::keyClick(view.get(), Qt::Key_Escape);
            (void)QTest::qWaitFor(
                [&] { return QuickItems::findShownWith(view->contentItem(), "text", later) == nullptr; }, 2000);
        }
        closeModelSheet();
        // The navigation's Appearance entry, in the session's language.
        QQuickItem *nav = within(settings, "settingsNav");
        openThemesFrom(nav);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (themes = shown("themeSettings")) != nullptr; }, 10000));
        QQuickItem *create = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (create = within(themes, "themeCreate")) != nullptr; }, 5000));
        settle();
        if (beforeCreate) beforeCreate();
        QuickItems::click(*view, create);
        ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = shown("themeEditor")) != nullptr; }, 10000));
        settle();
    }

    QQuickItem *themes = nullptr;
    QQuickItem *editor = nullptr;
};

TEST_F(ThemeEditorApp, ClicksOnTheThemeEditorAndItsColourDialogStayThere)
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
    QTest::qWait(200); // nothing-happens wait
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
    settle();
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
    QTest::qWait(300); // nothing-happens wait
    EXPECT_EQ(ThemeProvider::instance().currentTheme().id.toStdString(), themeBefore)
        << "the card under the dialog took the click";
    EXPECT_EQ(preview0->property("color").value<QColor>().rgb(), swatchColour.rgb());

    // Cancel closes the dialog; the row under the button does not open it again.
    QQuickItem *cancel = QuickItems::findShownWith(dialog, "text", QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    QuickItems::click(*view, cancel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return openPopup(QStringLiteral("themeColorDialog")) == nullptr; }, 3000));
    QTest::qWait(500); // nothing-happens wait
    EXPECT_EQ(openPopup(QStringLiteral("themeColorDialog")), nullptr) << "the dialog opened again";
    EXPECT_EQ(editorModel->property("seedColor").value<QColor>(), seedBefore) << "Cancel changed the seed colour";
}

TEST_F(ThemeEditorApp, InGermanItOffersTheShippedFontsAndAddsNoneWhileShown)
{
    storeLocale("de");
    std::unique_ptr<QSignalSpy> added;
    openThemeEditor([&] { added = std::make_unique<QSignalSpy>(qGuiApp, &QGuiApplication::fontDatabaseChanged); });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(AppLocalizations::instance().localeName().startsWith(QLatin1String("de")))
        << AppLocalizations::instance().localeName().toStdString();
    QuickItems::click(*view, within(editor, "themeTab_1"));
    QQuickItem *chips = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (chips = within(editor, "fontChips")) != nullptr; }, 5000));
    settle();

    QStringList offered;
    for (QObject *object : QuickItems::allObjects(chips)) {
        auto *chip = qobject_cast<QQuickItem *>(object);
        if (chip && chip->isVisible() && chip->objectName().startsWith(QLatin1String("fontChip_")))
            offered.append(chip->objectName().mid(9));
    }
    QStringList wanted{QStringLiteral("System"), QStringLiteral("Inter"), QStringLiteral("Sora"),
                       QStringLiteral("Manrope")};
    std::sort(offered.begin(), offered.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(offered.join(u',').toStdString(), wanted.join(u',').toStdString())
        << "a font that does not ship is offered";
    EXPECT_EQ(added->count(), 0) << "fonts were added to the database while the editor was shown";
    for (const QString &family : {QStringLiteral("Inter"), QStringLiteral("Sora"), QStringLiteral("Manrope")})
        EXPECT_TRUE(QFontDatabase::hasFamily(family)) << family.toStdString();

    // Choosing one draws the preview in it.
    QuickItems::click(*view, within(chips, "fontChip_Sora"));
    QObject *model = editor->property("model").value<QObject *>();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model->property("fontFamily").toString() == QLatin1String("Sora"); }, 3000));
    QuickItems::click(*view, within(editor, "themeTab_2"));
    QTest::qWait(300); // nothing-happens wait
    EXPECT_EQ(added->count(), 0);
}

} // namespace
