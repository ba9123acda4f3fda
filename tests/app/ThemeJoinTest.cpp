// The composed app's plain controls (buttons, fields, check boxes) take the
// theme's colours through the window's palette, and follow a change of mode;
// the application palette stays the desktop's (the tray sits on its panel).
// Popups on the window's overlay, which inherit no palette, take the theme's
// as they open, except in the roles they set themselves. The user's text
// size reaches the text of plain controls, in the window and in popups.
#include "ComposedApp.h"
#include "models/AppThemeData.h"
#include "services/ondevice/models/LocalModelCatalog.h"
#include "services/ondevice/models/LocalModelDownloadService.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <memory>

namespace
{

class ThemedApp : public ComposedApp
{
protected:
    // The colour `item` resolves for `role`.
    static QColor colourOf(const QObject *item, const char *role)
    {
        auto *palette = item ? item->property("palette").value<QObject *>() : nullptr;
        return palette ? palette->property(role).value<QColor>() : QColor();
    }
    // The colour a plain control on the screen resolves for `role`.
    QColor windowItemsColour(const char *role) const
    {
        return colourOf(ComposedAppSupport::findItem(view->contentItem(),
                                                     [](QQuickItem *item) { return item->inherits("QQuickControl"); }),
                        role);
    }

    // The open chat's transcribe flow, with its dialog on the overlay: the
    // chat makes it when first asked for.
    void makeTheTranscribeFlow() const
    {
        QObject *flow = rootItem()->findChild<QObject *>(QStringLiteral("transcribeFlow"));
        ASSERT_NE(flow, nullptr) << "no chat screen beside the list";
        QMetaObject::invokeMethod(flow, "made");
        ASSERT_NE(flow->property("item").value<QObject *>(), nullptr);
    }

    static QString hex(const QColor &colour) { return colour.name(QColor::HexArgb); }
    // The colour `item` resolves for `role`, as text for readable failures.
    static QString hexOf(const QObject *item, const char *role) { return hex(colourOf(item, role)); }
};

TEST_F(ThemedApp, PlainControlsFollowTheThemeAndItsMode)
{
    const QPalette desktop = QGuiApplication::palette();
    startApp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->rootReady(); }, 10000));
    AppThemeData *theme = ThemeProvider::instance().theme();
    const auto expectThemed = [&](const char *when) {
        const QPalette wanted = theme->controlsPalette();
        EXPECT_EQ(QGuiApplication::palette(), desktop) << when;
        EXPECT_EQ(windowItemsColour("button"), wanted.color(QPalette::Button)) << when;
        EXPECT_EQ(windowItemsColour("buttonText"), theme->onSurface()) << when;
        EXPECT_EQ(windowItemsColour("highlight"), theme->primary()) << when;
    };
    ThemeProvider::instance().setThemeMode(QStringLiteral("light"));
    QTest::qWait(50);
    expectThemed("light");
    EXPECT_GT(windowItemsColour("window").lightness(), 128);

    ThemeProvider::instance().setThemeMode(QStringLiteral("dark"));
    QTest::qWait(50);
    expectThemed("dark");
    EXPECT_LT(windowItemsColour("window").lightness(), 128);
    EXPECT_GT(windowItemsColour("buttonText").lightness(), 128);
    ThemeProvider::instance().setThemeMode(QStringLiteral("system"));
}

TEST_F(ThemedApp, OverlayPopupsTakeTheThemeAsTheyOpenAndKeepTheirOwnColours)
{
    startApp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->rootReady(); }, 10000));
    AppThemeData *theme = ThemeProvider::instance().theme();
    // The app's own dialogs on the overlay.
    makeTheTranscribeFlow();
    QList<std::pair<QObject *, QObject *>> onOverlay; // popup, a plain button in it
    const QList<QObject *> objects = rootItem()->findChildren<QObject *>();
    for (QObject *popup : objects) {
        auto *parent = popup->inherits("QQuickPopup") ? popup->property("parent").value<QObject *>() : nullptr;
        if (!parent || !parent->inherits("QQuickOverlay")) continue;
        const QList<QObject *> inside = popup->findChildren<QObject *>();
        const auto button = std::find_if(inside.cbegin(), inside.cend(),
                                         [](const QObject *object) { return object->inherits("QQuickButton"); });
        if (button != inside.cend()) onOverlay.append(std::pair<QObject *, QObject *>(popup, *button));
    }
    ASSERT_FALSE(onOverlay.isEmpty()) << "no dialog on the overlay with a plain button";

    // A sheet that sets some colours of its own.
    QQmlComponent component(view->engine());
    component.setData(R"(
import QtQuick
import QtQuick.Controls
import Parvel.App
Item {
    property Popup sheet: CommunitySheet {
        parent: Overlay.overlay
        Button { objectName: "sheetButton"; text: "Sheet" }
    }
}
)",
                      QUrl(QStringLiteral("file:///parvel-test/Sheet.qml")));
    std::unique_ptr<QObject> holder(component.create());
    ASSERT_NE(holder, nullptr) << component.errorString().toStdString();
    qobject_cast<QQuickItem *>(holder.get())->setParentItem(rootItem());
    QObject *sheet = holder->property("sheet").value<QObject *>();
    QObject *sheetButton = holder->findChild<QObject *>(QStringLiteral("sheetButton"));

    const auto open = [](QObject *popup) {
        QMetaObject::invokeMethod(popup, "open");
        return QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 5000);
    };
    const auto close = [](QObject *popup) {
        QMetaObject::invokeMethod(popup, "close");
        return QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 5000);
    };
    // The first mode differs from the one the start applied.
    const bool startedDark = theme->controlsPalette().color(QPalette::Window).lightness() < 128;
    for (const char *mode : startedDark ? std::array{"light", "dark"} : std::array{"dark", "light"}) {
        ThemeProvider::instance().setThemeMode(QString::fromLatin1(mode));
        QTest::qWait(50);
        const QPalette wanted = theme->controlsPalette();
        for (const auto &[popup, button] : std::as_const(onOverlay)) {
            ASSERT_TRUE(open(popup)) << mode;
            EXPECT_EQ(hexOf(button, "button"), hex(wanted.color(QPalette::Button)))
                << mode << " " << popup->metaObject()->className();
            EXPECT_EQ(hexOf(button, "buttonText"), hex(theme->onSurface())) << mode;
            EXPECT_EQ(hexOf(button, "window"), hex(theme->scaffoldBackground())) << mode;
            ASSERT_TRUE(close(popup)) << mode;
        }
        // The sheet's own colours stay; the roles it leaves open are the theme's.
        ASSERT_TRUE(open(sheet)) << mode;
        EXPECT_EQ(hexOf(sheetButton, "window"), hex(theme->dialogBackground())) << mode;
        EXPECT_EQ(hexOf(sheetButton, "button"), hex(theme->surfaceContainerHighest())) << mode;
        EXPECT_EQ(hexOf(sheetButton, "link"), hex(theme->primary())) << mode;
        EXPECT_EQ(hexOf(sheetButton, "toolTipBase"), hex(theme->inverseSurface())) << mode;
        ASSERT_TRUE(close(sheet)) << mode;
    }
    ThemeProvider::instance().setThemeMode(QStringLiteral("system"));
}

TEST_F(ThemedApp, PlainControlsAndTextFollowTheUsersTextSize)
{
    startApp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->rootReady(); }, 10000));
    AppThemeData *theme = ThemeProvider::instance().theme();
    const QFont before = theme->font();
    ASSERT_GT(before.pointSizeF(), 0);
    const auto fontOf = [](const QObject *object) { return object->property("font").value<QFont>(); };
    // A plain button on screen and one in a dialog on the overlay, neither
    // with a size of its own. On screen: the download pill's cancel button,
    // made while a model downloads.
    LocalModelEntry downloading;
    downloading.info = LocalModelCatalog::models().first();
    downloading.status = LocalModelStatus::downloading;
    downloading.progress = 0.4;
    LocalModelDownloadService::instance().setEntriesForTesting({downloading});
    const auto clearDownloads = qScopeGuard([] { LocalModelDownloadService::instance().setEntriesForTesting({}); });
    makeTheTranscribeFlow();
    QQuickItem *onScreen = ComposedAppSupport::findItem(view->contentItem(), [&](QQuickItem *item) {
        return item->inherits("QQuickButton") && fontOf(item) == before;
    });
    ASSERT_NE(onScreen, nullptr) << "no plain button on screen";
    QObject *dialog = nullptr;
    QObject *inDialog = nullptr;
    const QList<QObject *> objects = rootItem()->findChildren<QObject *>();
    for (QObject *popup : objects) {
        if (!popup->inherits("QQuickDialog")) continue;
        const QList<QObject *> inside = popup->findChildren<QObject *>();
        const auto button = std::find_if(inside.cbegin(), inside.cend(), [](const QObject *object) {
            return object->inherits("QQuickButton") && object->property("font").value<QFont>().pixelSize() < 0;
        });
        if (button == inside.cend()) continue;
        dialog = popup;
        inDialog = *button;
        break;
    }
    ASSERT_NE(dialog, nullptr) << "no dialog with a plain button";

    // The user picks a larger text in the appearance settings.
    AppSettings s = settings()->settings();
    s.chatFontSize = 21;
    TestUtil::await(settings()->updateSettings(s));
    QTest::qWait(50);
    TestUtil::await(settings()->flushPendingSave());
    const nlohmann::json stored = nlohmann::json::parse(
        Preferences::instance().getString(QStringLiteral("app_settings")).value_or(QString()).toStdString(), nullptr,
        false);
    EXPECT_EQ(stored.value("chatFontSize", 0.0), 21.0);
    const QFont after = theme->font();
    EXPECT_DOUBLE_EQ(after.pointSizeF(), before.pointSizeF() * 1.5);
    EXPECT_EQ(after.family(), before.family());
    EXPECT_DOUBLE_EQ(fontOf(onScreen).pointSizeF(), after.pointSizeF());
    EXPECT_EQ(QGuiApplication::font(), after);

    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 5000));
    EXPECT_DOUBLE_EQ(fontOf(inDialog).pointSizeF(), after.pointSizeF()) << dialog->metaObject()->className();
    // A change while it is open reaches it too.
    s.chatFontSize = 14;
    TestUtil::await(settings()->updateSettings(s));
    QTest::qWait(50);
    EXPECT_DOUBLE_EQ(fontOf(inDialog).pointSizeF(), before.pointSizeF());
    EXPECT_DOUBLE_EQ(fontOf(onScreen).pointSizeF(), before.pointSizeF());
    QMetaObject::invokeMethod(dialog, "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 5000));
}

} // namespace
