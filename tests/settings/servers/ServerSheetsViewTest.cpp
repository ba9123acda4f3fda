// The server sheets as drawn: the add-server sheet opens at its top each time
// (its title in view, however far it was scrolled before), and the delete
// confirmation's Delete is filled in the error colour, unlike Cancel.
#include "models/AppThemeData.h"
#include "providers/ThemeProvider.h"
#include "support/QuickItems.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QTest>

using namespace Qt::StringLiterals;

namespace
{

// Puts a piece of QML into a small Item and shows it in a real window, since popups need a window
// to open in. The height of 420 is what makes the add-server sheet long enough to scroll.
struct SheetScene {
    QQuickView view;
    QObject *root = nullptr;
    explicit SheetScene(const QByteArray &body)
    {
        view.engine()->addImportPath(TestPaths::qmlImportDir());
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport Parvel.App\nItem { width: 420; height: 420\n" + body + "\n}\n",
                          QUrl(u"file:///parvel-test/ServerSheets.qml"_s));
        root = component.create();
        // A constructor cannot use the ASSERT macros, so a load error is recorded and root stays
        // null; each test checks root before going on.
        if (!root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        view.setContent(component.url(), &component, root);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Runs before the view member is destroyed, so the root goes while its engine is still alive.
    ~SheetScene() { delete root; }
    // Opens the popup behind the named alias and waits for its opened property, which turns true
    // only when the enter transition has ended.
    QObject *opened(const char *property)
    {
        QObject *popup = root->property(property).value<QObject *>();
        QMetaObject::invokeMethod(popup, "open");
        EXPECT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 3000));
        return popup;
    }
};

TEST(ServerSheetsView, TheAddServerSheetOpensAtItsTop)
{
    SheetScene scene("property alias sheet: s\nAddServerSheet { id: s }");
    ASSERT_NE(scene.root, nullptr);
    QObject *sheet = scene.opened("sheet");
    auto *scroller = sheet->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(scroller, nullptr);
    // The largest scroll offset: content 700 high in a view of 400 gives 300.
    const double bottom = scroller->property("contentHeight").toDouble() - scroller->height();
    ASSERT_GT(bottom, 50) << "the sheet no longer scrolls in this window";
    scroller->setProperty("contentY", bottom);
    QMetaObject::invokeMethod(sheet, "close");
    // The sheet stays visible until its exit transition ends, so the wait makes the next open a
    // real reopening.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->property("visible").toBool(); }, 3000));

    scene.opened("sheet");
    EXPECT_EQ(scroller->property("contentY").toDouble(), 0.0) << "the sheet reopened scrolled away from its title";
}

TEST(ServerSheetsView, DeleteStandsApartFromCancel)
{
    SheetScene scene("property alias dialog: d\nServerDeleteDialog { id: d; message: \"Remove it?\" }");
    ASSERT_NE(scene.root, nullptr);
    QObject *dialog = scene.opened("dialog");
    QTest::qWait(200);
    // Popups are drawn in the window's overlay, not inside the root item, so the search starts
    // from the window's content item.
    QQuickItem *overlay = scene.view.contentItem();
    QQuickItem *confirm = QuickItems::findShown(overlay, "serverDeleteConfirm");
    QQuickItem *cancel = QuickItems::findShown(overlay, "serverDeleteCancel");
    ASSERT_NE(confirm, nullptr);
    ASSERT_NE(cancel, nullptr);
    const auto fill = [](QQuickItem *button) {
        return button->property("background").value<QQuickItem *>()->property("color").value<QColor>();
    };
    EXPECT_EQ(fill(confirm), ThemeProvider::instance().theme()->error());
    EXPECT_NE(fill(confirm), fill(cancel));
    QMetaObject::invokeMethod(dialog, "close");
}

} // namespace
