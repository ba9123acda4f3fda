/*
 * Checks the modal's layout rules as plain numbers, then opens real popups from QML. A table of
 * window sizes and option maps goes straight through the layout function, without a window. The
 * fixture below it loads a small page whose callback appends to an answers list, and the tests
 * read the popup and that list through properties. A popup must be gone before its page, because
 * closing it can still call back into the page.
 */
#include "widgets/AdaptiveModal.h"
#include "support/QmlTestHarness.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace
{

// The two fallback colours differ on purpose, so the background in a result tells which one was
// used. Dialogs fall back to this one. A sheet without a given colour gets the other when it shows
// a handle, and is transparent when it doesn't.
const QColor kSurface(0x20, 0x22, 0x28);
const QColor kSheetDefault(0x30, 0x32, 0x38);

TEST(AdaptiveModal, SheetBelowTabletWidthDialogFromIt)
{
    struct Case {
        const char *name;
        QSizeF window;
        QVariantMap options;
        bool sheet;
        double minWidth, maxWidth, maxHeight, radius;
        QColor background;
        bool dragHandle;
    };
    // Shared by sheet and dialog cases to show which keys each form reads. The shape of 28 must
    // not reach a dialog, whose cases expect a radius of 24.
    const QVariantMap wide{{QStringLiteral("dialogMaxWidth"), 720},
                           {QStringLiteral("dialogMaxHeightFraction"), 0.92},
                           {QStringLiteral("showDragHandle"), true},
                           {QStringLiteral("shape"), 28}};
    // A dialog's width limit is the smaller of the option and the window less 80: at 760 wide, 720
    // is cut to 680, while at 1280 it stands. Height works alike with 56 taken off: a 100 high
    // window gives 44, not 85, and a 600 high one gives 600 * 0.85 = 510.
    const Case cases[] = {
        {"759 wide is a sheet", {759, 900}, {}, true, 759, 759, 900, 28, Qt::transparent, false},
        {"760 wide is a dialog", {760, 900}, {}, false, 320, 600, 900 * 0.85, 24, kSurface, false},
        {"a sheet ignores the dialog limits", {500, 800}, wide, true, 500, 500, 800, 28, kSheetDefault, true},
        {"a dialog ignores shape and handle", {1280, 800}, wide, false, 320, 720, 800 * 0.92, 24, kSurface, false},
        {"the width limit never passes the margins",
         {760, 800},
         wide,
         false,
         320,
         680,
         800 * 0.92,
         24,
         kSurface,
         false},
        {"transparent dialog takes the surface colour",
         {1000, 600},
         {{QStringLiteral("backgroundColor"), QColor(Qt::transparent)}},
         false,
         320,
         600,
         510,
         24,
         kSurface,
         false},
        {"transparent sheet stays transparent",
         {400, 600},
         {{QStringLiteral("backgroundColor"), QColor(Qt::transparent)}, {QStringLiteral("showDragHandle"), true}},
         true,
         400,
         400,
         600,
         28,
         Qt::transparent,
         true},
        {"given colour and radius",
         {1000, 600},
         {{QStringLiteral("backgroundColor"), QColor(Qt::red)},
          {QStringLiteral("dialogBorderRadius"), 12},
          {QStringLiteral("dialogMaxWidth"), 420}},
         false,
         320,
         420,
         510,
         12,
         QColor(Qt::red),
         false},
        {"short window: the height limit keeps the margins", {1000, 100}, {}, false, 320, 600, 44, 24, kSurface, false},
    };
    for (const auto &c : cases) {
        // Going through optionsFromMap also covers the key names and the defaults for keys that
        // are left out.
        const auto l =
            AdaptiveModal::layoutFor(c.window, AdaptiveModal::optionsFromMap(c.options), kSurface, kSheetDefault);
        EXPECT_EQ(l.sheet, c.sheet) << c.name;
        EXPECT_DOUBLE_EQ(l.minWidth, c.minWidth) << c.name;
        EXPECT_DOUBLE_EQ(l.maxWidth, c.maxWidth) << c.name;
        EXPECT_DOUBLE_EQ(l.maxHeight, c.maxHeight) << c.name;
        EXPECT_DOUBLE_EQ(l.radius, c.radius) << c.name;
        EXPECT_EQ(l.background, c.background) << c.name;
        EXPECT_EQ(l.dragHandle, c.dragHandle) << c.name;
    }
}

// Opens a panel 480 wide that closes itself with "picked" when asked.
class AdaptiveModalShow : public ::testing::Test
{
protected:
    // Loads the page, puts it in the window and calls its show(). The result is null when no popup
    // was made, so callers assert on it first.
    QObject *open(int windowWidth)
    {
        QQmlComponent component(&harness.engine());
        component.setData(R"(
import QtQuick
import Parvel.App
Item {
    id: page
    anchors.fill: parent
    property var answers: []
    property var popup: null
    Component {
        id: panel
        Item {
            property var modal
            implicitWidth: 480
            implicitHeight: 200
        }
    }
    function show() {
        popup = AdaptiveModal.showAdaptiveModal(page, panel, {}, function(value) { answers = answers.concat([value]) })
    }
}
)",
                          QUrl(QStringLiteral("file:///parvel-test/ModalHost.qml")));
        object.reset(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
        window.resize(windowWidth, 700);
        // The visual parent only makes the page appear in the window; the unique_ptr stays its
        // owner.
        qobject_cast<QQuickItem *>(object.get())->setParentItem(window.contentItem());
        window.show();
        window.requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        QMetaObject::invokeMethod(object.get(), "show");
        return object->property("popup").value<QObject *>();
    }

    void TearDown() override
    {
        // Popups still open go before the page whose callback they would call.
        if (object) delete object->property("popup").value<QObject *>();
        object.reset();
    }

    // Members are destroyed in reverse order, so the engine in the harness outlives the window and
    // the page.
    QmlTestHarness harness;
    QQuickWindow window;
    std::unique_ptr<QObject> object;
};

TEST_F(AdaptiveModalShow, DialogOnWideWindowsAnswersWithTheClosingValue)
{
    QObject *popup = open(1000);
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 5000));
    EXPECT_DOUBLE_EQ(popup->property("width").toDouble(), 480);
    // A dialog is centred: (1000 - 480) / 2 = 260.
    EXPECT_DOUBLE_EQ(popup->property("x").toDouble(), 260);
    QObject *content = popup->property("content").value<QObject *>();
    ASSERT_NE(content, nullptr);
    // Untyped parameters of a QML function are QVariant to the meta-object system, so the string
    // has to be wrapped for the call to match.
    QMetaObject::invokeMethod(content->property("modal").value<QObject *>(), "finish",
                              Q_ARG(QVariant, QStringLiteral("picked")));
    // Not QTRY_*: under GoogleTest a failing QTRY macro returns without failing the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return object->property("answers").toList().size() == 1; }, 5000));
    EXPECT_EQ(object->property("answers").toList().first().toString(), QStringLiteral("picked"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(QLatin1Char('\n')).toStdString();
}

TEST_F(AdaptiveModalShow, SheetOnNarrowWindowsAnswersNothingWhenDismissed)
{
    QObject *popup = open(500);
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 5000));
    // The panel asks for 480, so 500 shows that a sheet stretches to the window.
    EXPECT_DOUBLE_EQ(popup->property("width").toDouble(), 500) << "a sheet spans the window";
    EXPECT_DOUBLE_EQ(popup->property("y").toDouble(), 700 - 200) << "a sheet sits on the bottom edge";
    QTest::keyClick(&window, Qt::Key_Escape);
    // Dismissing still runs the callback once. The entry it adds is undefined, which arrives here
    // as an invalid QVariant.
    ASSERT_TRUE(QTest::qWaitFor([&] { return object->property("answers").toList().size() == 1; }, 5000));
    EXPECT_FALSE(object->property("answers").toList().first().isValid()) << "dismissed: no value";
}

} // namespace
