// The close button of a sheet sits on the sheet's own plain surface: its sign
// shows there in a light theme (the white sign of glass over a picture would
// vanish on the white sheet).
#include "models/AppThemeData.h"
#include "providers/ThemeProvider.h"
#include "support/ColourContrast.h"
#include "support/QmlTestHarness.h"
#include "support/QuickItems.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace
{

TEST(SheetCloseButton, ShowsOnTheSheetInALightTheme)
{
    // The provider is one instance for the whole process, so the mode set here lasts until the
    // last line of the test sets it to "system".
    ThemeProvider::instance().setThemeMode(QStringLiteral("light"));
    for (const char *sheetType : {"AddServerSheet", "ParamPresetDialog"}) {
        QmlTestHarness harness;
        QQmlComponent component(&harness.engine());
        component.setData(QStringLiteral(R"(
import QtQuick
import QtQuick.Controls
import Parvel.App
Item {
    property Popup sheet: %1 { parent: Overlay.overlay }
}
)")
                              .arg(QString::fromLatin1(sheetType))
                              .toUtf8(),
                          QUrl(QStringLiteral("file:///parvel-test/Sheet.qml")));
        std::unique_ptr<QObject> holder(component.create());
        ASSERT_NE(holder, nullptr) << sheetType << component.errorString().toStdString();
        QQuickWindow window;
        window.resize(1000, 900);
        // This sets only the visual parent, which puts the sheet's overlay in this window; the
        // unique_ptr still owns the item.
        qobject_cast<QQuickItem *>(holder.get())->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QObject *sheet = holder->property("sheet").value<QObject *>();
        QMetaObject::invokeMethod(sheet, "open");
        // A popup reports `opened` only when its enter transition is over, so the button is looked
        // up on a sheet that has come to rest.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, 5000)) << sheetType;
        QQuickItem *close = QuickItems::findShownWith(window.contentItem(), "icon", QStringLiteral("close"));
        ASSERT_NE(close, nullptr) << sheetType;
        // Equal colours have a contrast ratio of 1, so a white sign on a white sheet would fall
        // short of the 3 asked for here.
        EXPECT_GE(contrastRatio(close->property("iconColor").value<QColor>(),
                                ThemeProvider::instance().theme()->dialogBackground()),
                  3.0)
            << sheetType;
        // `visible` turns false only after the exit transition, so the sheet has finished closing
        // before the window and the holder are destroyed at the end of the round.
        QMetaObject::invokeMethod(sheet, "close");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->property("visible").toBool(); }, 5000)) << sheetType;
    }
    ThemeProvider::instance().setThemeMode(QStringLiteral("system"));
}

} // namespace
