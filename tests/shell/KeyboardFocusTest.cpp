// The keyboard on the shared controls and popup frames, in a window guarded as
// the app's is (WindowInputGuard): Tab reaches the controls and draws their
// focus ring, Enter and Space press them, every kind of popup keeps Tab inside
// itself, takes the keys while open, closes on Escape and hands the focus back
// to what opened it, Enter in a field runs a popup's main action, arrows move
// in a menu, a control reached by Tab is scrolled into view, and a tap on a
// button inside a tappable card is the button's alone.
#include "widgets/KeyboardFocus.h"
#include "models/AppTheme.h"
#include "models/AppThemeData.h"
#include "providers/ThemeProvider.h"
#include "support/KeyRing.h"
#include "support/QuickItems.h"
#include "support/TestPaths.h"
#include "support/WindowInput.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>

namespace
{

// A QML scene in a guarded window of its own.
struct KeyScene {
    QQuickView view;
    // Stays null when the QML does not compile or create. The lookups below use it unchecked, so a
    // test asserts that error is empty before calling them.
    QObject *root = nullptr;
    // Empty after a good start; otherwise it holds the QML errors or the note that the window was
    // not exposed.
    QString error;

    explicit KeyScene(const QByteArray &qml, QSize size = {640, 480})
    {
        // The import path has to be known before the component is compiled, or Parvel.App would
        // not resolve.
        view.engine()->addImportPath(TestPaths::qmlImportDir());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        QQmlComponent component(view.engine());
        // The imports are put in front here, so the scene strings of the tests start straight at
        // their root item.
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Parvel.App\n" + qml,
                          QUrl(QStringLiteral("file:///parvel-test/KeyboardScene.qml")));
        root = component.create();
        if (!root) {
            error = component.errorString();
            return;
        }
        view.setContent(component.url(), &component, root);
        view.resize(size);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) error = QStringLiteral("the window was never shown");
        // Key handling depends on the window being active, so activation is requested and the
        // event loop gets a moment to deliver it before the first key.
        view.requestActivate();
        QTest::qWait(50);
    }
    // Takes the scene down in steps: popups are hidden while their scene still exists, the event
    // loop runs, the root is deleted, and the loop runs once more before the view and its engine
    // go with the members.
    ~KeyScene()
    {
        if (!root) return;
        // The popup type is matched by class name, which also catches types derived from it, such
        // as dialogs, without needing a private Qt header.
        for (QObject *object : root->findChildren<QObject *>())
            if (object->inherits("QQuickPopup")) object->setProperty("visible", false);
        QTest::qWait(50);
        delete view.rootObject();
        QTest::qWait(50);
    }

    QQuickItem *focus() const { return view.activeFocusItem(); }
    // Searches by objectName through the QObject children of root, at any depth, and gives null
    // when nothing has that name.
    QObject *named(const char *name) const { return root->findChild<QObject *>(QString::fromLatin1(name)); }
    QQuickItem *item(const char *name) const
    {
        // If the name is not found under root, or belongs to something that is not an item, the
        // search goes on among the items shown in the window. It can still end in null, so callers
        // that are unsure assert on the result.
        if (auto *found = qobject_cast<QQuickItem *>(named(name))) return found;
        return QuickItems::findShown(view.contentItem(), name);
    }
    // Reads a counter the scene declares on its root item. A misspelt property gives an invalid
    // variant and so reads as 0, just like a counter that was not raised.
    int count(const char *property) const { return root->property(property).toInt(); }
    // The click goes to the window, not to an item, so it takes the same way through the guard and
    // the focus item as a real key press.
    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(&view, k, m); }

    // Tab until the focus is inside `item` (at most `tries` presses).
    bool tabTo(const QQuickItem *target, int tries = 12)
    {
        // Tab is pressed before the focus is looked at, so at least one press is sent even if the
        // target already has the focus. Focus on a descendant counts as well, because a control
        // may give it to an inner item.
        for (int i = 0; i < tries; ++i) {
            key(Qt::Key_Tab);
            if (QQuickItem *now = focus(); now && (now == target || target->isAncestorOf(now))) return true;
        }
        return false;
    }
};

TEST(KeyboardFocusColours, TheRingStandsOutFromItsBackground)
{
    // Each row fixes the exact ring colour for an accent on a background. The last row is the
    // extreme case: the accent equals the background, so keeping it would leave nothing to see and
    // black is expected.
    struct Case {
        const char *accent;
        const char *background;
        const char *ring; // expected
    };
    const Case cases[] = {
        {"#6750A4", "#FFFFFF", "#6750A4"}, // a strong accent on white is kept
        {"#D0BCFF", "#141218", "#D0BCFF"}, // a light accent on a dark surface too
        {"#FFEB3B", "#FFFFFF", "#000000"}, // yellow on white: black instead
        {"#303030", "#121212", "#FFFFFF"}, // dark grey on black: white instead
        {"#FFFFFF", "#FFFFFF", "#000000"},
    };
    for (const Case &c : cases) {
        const QColor ring = KeyboardFocus::instance().ringColor(QColor(c.accent), QColor(c.background));
        EXPECT_EQ(ring, QColor(c.ring)) << c.accent << " on " << c.background;
        // The exact colours above would still match if someone changed the table and the code
        // together; this check keeps the contrast itself at 3 or more.
        EXPECT_GE(KeyboardFocus::contrast(ring, QColor(c.background)), 3.0) << c.accent << " on " << c.background;
        // The halo is measured against the ring, not the background, and has to differ from it by
        // the higher ratio of 4.5.
        const QColor halo = KeyboardFocus::instance().haloColor(ring);
        EXPECT_GE(KeyboardFocus::contrast(halo, ring), 4.5) << c.accent;
    }
}

TEST(KeyboardFocusColours, EveryBuiltInThemeDrawsAVisibleRingInBothBrightnesses)
{
    // Goes through themes, brightnesses and three surfaces, asking for a new ring each time, since
    // an accent that shows on one surface may be lost on another.
    for (const AppTheme &theme : ThemeProvider::builtInThemes()) {
        for (bool dark : {false, true}) {
            AppThemeData data;
            data.apply(theme, dark, QString());
            for (const QColor &surface : {data.surface(), data.surfaceContainerHighest(), data.scaffoldBackground()}) {
                // A theme may leave a surface without a valid colour; there is nothing to measure
                // a ring against then, so it is passed over.
                if (!surface.isValid()) continue;
                const QColor ring = KeyboardFocus::instance().ringColor(data.primary(), surface);
                EXPECT_GE(KeyboardFocus::contrast(ring, surface), 3.0)
                    << theme.id.toStdString() << (dark ? " dark" : " light") << " on " << surface.name().toStdString();
            }
        }
    }
}

// The order of the controls in the Row is the order in which Tab is expected to reach them. The
// three buttons count their presses on the root item, while the Switch shows its state through its
// own checked property.
constexpr const char *kKeyControls = R"(
Item {
    id: root
    property int round: 0
    property int pill: 0
    property int plain: 0
    WindowInputGuard {}
    Row {
        x: 20; y: 20
        spacing: 20
        GlassCircleIconButton { objectName: "round"; icon: "close"; onClicked: root.round++ }
        ChatButton { objectName: "pill"; text: "Pill"; kind: "filled"; onClicked: root.pill++ }
        Button { objectName: "plain"; text: "Plain"; onClicked: root.plain++ }
        Switch { objectName: "toggle" }
    }
}
)";

TEST(KeyboardFocusView, TabReachesEachControlDrawsItsRingAndEnterOrSpacePressesIt)
{
    KeyScene scene(kKeyControls);
    ASSERT_TRUE(scene.error.isEmpty()) << scene.error.toStdString();
    struct Step {
        const char *name;
        const char *counter; // null: a switch, toggled instead
    };
    // The steps must keep the order of the Row in the scene, because each one sends a single Tab
    // and expects the focus to have moved on by exactly one control.
    for (const Step &step :
         {Step{"round", "round"}, Step{"pill", "pill"}, Step{"plain", "plain"}, Step{"toggle", nullptr}}) {
        QQuickItem *control = scene.item(step.name);
        ASSERT_NE(control, nullptr) << step.name;
        scene.key(Qt::Key_Tab);
        QQuickItem *focus = scene.focus();
        ASSERT_TRUE(focus && (focus == control || control->isAncestorOf(focus)))
            << step.name << " is not reached by Tab; the focus is on "
            << (focus ? focus->metaObject()->className() : "nothing");
        // The ring is looked up from the control itself, even when the item holding the focus is
        // one of its children.
        EXPECT_TRUE(KeyRing::shown(KeyRing::of(control))) << step.name << " draws no focus ring";
        if (step.counter) {
            // Both keys raise the same counter, so it reads 1 after Enter and 2 after Space. A key
            // that pressed twice would fail here as well as one that did nothing.
            scene.key(Qt::Key_Return);
            EXPECT_EQ(scene.count(step.counter), 1) << "Enter does not press " << step.name;
            scene.key(Qt::Key_Space);
            EXPECT_EQ(scene.count(step.counter), 2) << "Space does not press " << step.name;
        } else {
            // The switch starts unchecked: Enter turns it on and Space turns it off again, so each
            // key has to cause exactly one toggle.
            scene.key(Qt::Key_Return);
            EXPECT_TRUE(control->property("checked").toBool()) << "Enter does not toggle " << step.name;
            scene.key(Qt::Key_Space);
            EXPECT_FALSE(control->property("checked").toBool()) << "Space does not toggle " << step.name;
        }
    }
    // A click puts the rings away; the next Tab brings them back.
    QTest::mouseClick(&scene.view, Qt::LeftButton, {}, QPoint(600, 400));
    // The click at (600, 400) lands on empty page, well below the row of controls at y 20, so it
    // changes the way of input without pressing anything.
    EXPECT_FALSE(KeyboardFocus::instance().shown());
    EXPECT_FALSE(KeyRing::shown(KeyRing::of(scene.item("round"))) || KeyRing::shown(KeyRing::of(scene.item("pill"))));
    scene.key(Qt::Key_Tab);
    EXPECT_TRUE(KeyboardFocus::instance().shown());
}

// Each popup kind of the app, opened by a button on a page that also holds a
// text field: the popup has two or more controls of its own.
struct KeyPopupCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters and
    // digits.
    const char *name;
    const char *popup; // QML of an item with id `popup` and objectName "popup"
    bool selfOpening;  // the opener is the popup's own trigger (a menu button)
};

// Each snippet except the menu's must be something with an open() method under the id popup,
// because the opener button in the test calls popup.open(). The entry named for taking no focus
// leaves out focus: true on purpose of the case: such a popup does not ask for the keys itself.
const KeyPopupCase kKeyPopups[] = {
    {"ThemedDialog", R"(
ThemedDialog {
    id: popup
    objectName: "popup"
    title: "Rename"
    anchors.centerIn: parent
    standardButtons: Dialog.Ok | Dialog.Cancel
    TextField { text: "name" }
})",
     false},
    {"ChatDialogFrame", R"(
ChatDialogFrame {
    id: popup
    objectName: "popup"
    parent: Overlay.overlay
    title: "Delete?"
    TextField { width: 200 }
    actions: [
        ChatButton { kind: "filled"; text: "Delete" },
        ChatButton { text: "Cancel"; onClicked: popup.close() }
    ]
})",
     false},
    {"ServerSheetFrame", R"(
ServerSheetFrame {
    id: popup
    objectName: "popup"
    WizardTextField { width: popup.bodyWidth; label: "Address" }
    WizardTextField { width: popup.bodyWidth; label: "Port" }
    ChatButton { text: "Connect" }
})",
     false},
    {"ProviderConnectSheet", R"(
ProviderConnectSheet {
    id: popup
    objectName: "popup"
    parent: Overlay.overlay
    model: ProviderConnectModel {}
})",
     false},
    {"ModalPopupThatTakesNoFocus", R"(
Popup {
    id: popup
    objectName: "popup"
    parent: Overlay.overlay
    modal: true
    closePolicy: Popup.CloseOnEscape
    x: 100; y: 100; width: 300; height: 200
    Column {
        ChatButton { text: "One" }
        ChatButton { text: "Two" }
    }
})",
     false},
    {"ImageViewerPage", R"(
ImageViewerPage {
    id: popup
    objectName: "popup"
})",
     false},
    {"FileDialog", R"(
AppFileDialog {
    id: popup
    objectName: "popup"
})",
     false},
    {"MenuButton", R"(
GlassPopupMenuButton {
    id: popup
    objectName: "menuButton"
    x: 20; y: 20
    width: 46; height: 46
    items: [{ value: "a", label: "Alpha", icon: "edit" }, { value: "b", label: "Beta", icon: "delete" }]
    trigger: AppIcon { name: "more_horiz"; size: 24 }
})",
     true},
};

// Needs no set-up of its own; it exists to tie the parameter type to the test below.
class KeyPopupKinds : public ::testing::TestWithParam<KeyPopupCase>
{
};

TEST_P(KeyPopupKinds, TakeTheKeysKeepTabInsideCloseOnEscapeAndHandTheFocusBack)
{
    const KeyPopupCase c = GetParam();
    // The scene is put together as text: this head leaves the root Item open, the opener and the
    // popup are added, and the last piece closes the brace. The field called "behind" is there to
    // catch keys that slip through to the page.
    QByteArray qml = R"(
Item {
    id: root
    WindowInputGuard {}
    TextField { objectName: "behind"; x: 20; y: 400; width: 200 }
)";
    // A menu button opens its own popup, so a second opener would be a needless extra Tab stop.
    if (!c.selfOpening)
        qml += R"(    GlassCircleIconButton { objectName: "opener"; x: 20; y: 20; icon: "add"; onClicked: popup.open() }
)";
    qml += QByteArray(c.popup) + "\n}\n";
    KeyScene scene(qml, {900, 700});
    ASSERT_TRUE(scene.error.isEmpty()) << scene.error.toStdString();
    QQuickItem *opener = scene.item(c.selfOpening ? "menuButton" : "opener");
    ASSERT_NE(opener, nullptr);
    ASSERT_TRUE(scene.tabTo(opener)) << "Tab does not reach the opener";
    // Remembers the very item that had the focus, which may be a child of the opener; the end of
    // the test expects that same item again.
    QQuickItem *openerFocus = scene.focus();
    scene.key(Qt::Key_Return);

    // The menu's popup hangs on the button's popup property, while the other kinds carry the
    // objectName "popup" themselves.
    QObject *popup =
        c.selfOpening ? scene.item("menuButton")->property("popup").value<QObject *>() : scene.named("popup");
    ASSERT_NE(popup, nullptr);
    // "opened" turns true once the enter transition is over, whereas "visible" is already true
    // while it runs, so the keys below meet a popup that is ready.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 3000)) << "it did not open";
    auto *content = popup->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(content, nullptr);
    // The parent of the content item is the popup's whole frame. Taking it as the boundary lets
    // buttons in a header or footer, such as a dialog's Ok and Cancel, count as inside.
    QQuickItem *body = content->parentItem();
    // Looks up the focus afresh at each call, and having no focus item at all counts as being
    // outside.
    const auto inside = [&] {
        QQuickItem *now = scene.focus();
        return now && (now == body || body->isAncestorOf(now));
    };
    // Keys go into it (a popup that took no focus included).
    scene.key(Qt::Key_Shift);
    // Shift alone types nothing and moves no focus, so it shows where keys go without disturbing
    // what follows.
    EXPECT_TRUE(inside()) << "the keys go to the page under the popup";
    // Every third press goes backwards: Tab, Tab, Backtab, Tab, Tab, Backtab, Tab, Tab. That is a
    // net four steps forward, enough to wrap round in a popup with two or three stops while also
    // testing both directions.
    for (int i = 0; i < 8; ++i) {
        scene.key(i % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab, i % 3 == 2 ? Qt::ShiftModifier : Qt::NoModifier);
        ASSERT_TRUE(inside()) << "Tab number " << i + 1 << " left the popup for "
                              << (scene.focus() ? scene.focus()->metaObject()->className() : "nothing");
    }
    // A typed letter is checked apart from the focus, by its effect: the field on the page has to
    // stay empty.
    QTest::keyClick(&scene.view, 'x');
    EXPECT_TRUE(scene.item("behind")->property("text").toString().isEmpty()) << "typing reached the page under it";

    scene.key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 3000))
        << "Escape does not close it";
    // The focus may come back a little after the popup has vanished, so it is waited for. A focus
    // on some other part of the page is a failure too, as the comparison is with the exact item.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.focus() == openerFocus; }, 2000))
        << "the focus did not go back to what opened it, but to "
        << (scene.focus() ? scene.focus()->metaObject()->className() : "nothing");
}

INSTANTIATE_TEST_SUITE_P(Kinds, KeyPopupKinds, ::testing::ValuesIn(kKeyPopups),
                         [](const ::testing::TestParamInfo<KeyPopupCase> &info) {
                             // Names each run after its table entry, so a failure shows the popup
                             // kind instead of an index.
                             return std::string(info.param.name);
                         });

// Enter in a one-line field runs the popup's main action; in a field of
// several lines it starts a new line.
TEST(KeyboardFocusView, EnterInAFieldRunsThePopupsMainActionAndANewLineInATextArea)
{
    // Cancel stands before Save in the frame's actions, so a rule that simply pressed the first
    // button would raise cancelled. Save is the one marked "filled".
    KeyScene scene(R"(
Item {
    id: root
    property int saved: 0
    property int cancelled: 0
    property int accepted: 0
    property alias frame: frame
    property alias dialog: dialog
    WindowInputGuard {}
    ChatDialogFrame {
        id: frame
        parent: Overlay.overlay
        TextField { objectName: "frameField"; width: 200 }
        TextArea { objectName: "frameArea"; width: 200; height: 80 }
        actions: [
            ChatButton { text: "Cancel"; onClicked: root.cancelled++ },
            ChatButton { kind: "filled"; text: "Save"; onClicked: root.saved++ }
        ]
    }
    ThemedDialog {
        id: dialog
        anchors.centerIn: parent
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: root.accepted++
        TextField { objectName: "dialogField"; width: 200 }
    }
}
)",
                   {800, 600});
    ASSERT_TRUE(scene.error.isEmpty()) << scene.error.toStdString();
    QObject *frame = scene.root->property("frame").value<QObject *>();
    QMetaObject::invokeMethod(frame, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->property("opened").toBool(); }, 3000));
    // The field can take the focus because the frame has been waited for; before that its content
    // is not yet in use.
    scene.item("frameField")->forceActiveFocus();
    scene.key(Qt::Key_Return);
    EXPECT_EQ(scene.count("saved"), 1) << "Enter in the field did not press the main action";
    EXPECT_EQ(scene.count("cancelled"), 0);
    scene.item("frameArea")->forceActiveFocus();
    scene.key(Qt::Key_Return);
    // The counter still holds the 1 from the field above, so an unchanged 1 means that this Enter
    // did not reach Save.
    EXPECT_EQ(scene.count("saved"), 1) << "Enter in a text area pressed the main action";
    // Exactly one line break shows that the key arrived in the text area and was not merely
    // swallowed.
    EXPECT_EQ(scene.item("frameArea")->property("text").toString(), QStringLiteral("\n"));
    // Save just counts and leaves the frame open, so it is closed here; otherwise the dialog would
    // open on top of another popup.
    QMetaObject::invokeMethod(frame, "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->property("visible").toBool(); }, 3000));

    QObject *dialog = scene.root->property("dialog").value<QObject *>();
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 3000));
    scene.item("dialogField")->forceActiveFocus();
    // This is Key_Enter, the one on the number pad, where the frame was tested with Key_Return, so
    // both keys are covered.
    scene.key(Qt::Key_Enter);
    EXPECT_EQ(scene.count("accepted"), 1) << "Enter in the dialog's field did not accept it";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 3000));
}

TEST(KeyboardFocusView, ArrowsMoveInAMenuPassingOverWhatCannotBeChosen)
{
    // Beta is disabled and sits between two rows that can be chosen, so one Down from Alpha has to
    // land on Gamma.
    KeyScene scene(R"(
Item {
    id: root
    property string chosen: ""
    WindowInputGuard {}
    GlassPopupMenuButton {
        objectName: "menuButton"
        x: 20; y: 20
        width: 46; height: 46
        items: [{ value: "a", label: "Alpha", icon: "edit" }, { value: "b", label: "Beta", icon: "edit", enabled: false },
                { value: "c", label: "Gamma", icon: "edit" }, { value: "d", label: "Delta", icon: "edit" }]
        trigger: AppIcon { name: "more_horiz"; size: 24 }
        onSelected: function(value) { root.chosen = value }
    }
}
)");
    ASSERT_TRUE(scene.error.isEmpty()) << scene.error.toStdString();
    QQuickItem *button = scene.item("menuButton");
    ASSERT_TRUE(scene.tabTo(button));
    QQuickItem *trigger = scene.focus();
    // The menu is opened with Down here, while the popup test above opens it with Enter.
    scene.key(Qt::Key_Down);
    QObject *popup = button->property("popup").value<QObject *>();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 3000));
    // Climbs from the focus item to the nearest ancestor that has both a label and a value, which
    // marks a menu row, and gives its label. An empty text means that the focus is in no row.
    const auto focusedLabel = [&] {
        for (QQuickItem *at = scene.focus(); at; at = at->parentItem())
            if (at->property("label").isValid() && at->property("value").isValid())
                return at->property("label").toString();
        return QString();
    };
    EXPECT_EQ(focusedLabel(), QStringLiteral("Alpha")) << "the menu opened from the keyboard has no row focused";
    scene.key(Qt::Key_Down);
    EXPECT_EQ(focusedLabel(), QStringLiteral("Gamma")) << "Down did not pass over the row that cannot be chosen";
    scene.key(Qt::Key_End);
    EXPECT_EQ(focusedLabel(), QStringLiteral("Delta"));
    scene.key(Qt::Key_Up);
    EXPECT_EQ(focusedLabel(), QStringLiteral("Gamma"));
    scene.key(Qt::Key_Return);
    // What is reported is the entry's value, "c", not its label "Gamma".
    EXPECT_EQ(scene.root->property("chosen").toString(), QStringLiteral("c"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return scene.focus() == trigger; }, 2000))
        << "the focus did not go back to the menu's button";
}

// A menu entry that opens a dialog as the menu closes: Escape on the dialog
// hands the focus back to the menu's button, not to the entry that is gone.
TEST(KeyboardFocusView, ADialogOpenedFromAClosingMenuHandsTheFocusBackToTheMenusButton)
{
    // Choosing the entry opens the dialog from the handler of the menu's own selection, so the
    // closing of one popup and the opening of the other overlap.
    KeyScene scene(R"(
Item {
    id: root
    WindowInputGuard {}
    GlassPopupMenuButton {
        objectName: "menuButton"
        x: 20; y: 20
        width: 46; height: 46
        items: [{ value: "a", label: "Open the dialog", icon: "edit" }]
        trigger: AppIcon { name: "more_horiz"; size: 24 }
        onSelected: dialog.open()
    }
    Popup {
        id: dialog
        objectName: "dialog"
        parent: Overlay.overlay
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        x: 100; y: 100; width: 300; height: 200
        Column { ChatButton { text: "Inside" } }
    }
}
)");
    ASSERT_TRUE(scene.error.isEmpty()) << scene.error.toStdString();
    QQuickItem *button = scene.item("menuButton");
    ASSERT_TRUE(scene.tabTo(button));
    QQuickItem *trigger = scene.focus();
    QObject *dialog = scene.named("dialog");
    ASSERT_NE(dialog, nullptr);
    // Once by the keyboard, once by the mouse on the entry.
    for (const bool byMouse : {false, true}) {
        SCOPED_TRACE(byMouse ? "mouse" : "keys");
        if (byMouse)
            WindowInput::click(scene.view, button);
        else
            scene.key(Qt::Key_Return);
        QObject *menu = button->property("popup").value<QObject *>();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 3000));
        if (byMouse) {
            // The entry is searched for from the window's content item, as an open popup is not
            // drawn inside the button that owns it.
            QQuickItem *entry =
                QuickItems::findShownWith(scene.view.contentItem(), "label", QStringLiteral("Open the dialog"));
            ASSERT_NE(entry, nullptr);
            WindowInput::click(scene.view, entry);
        } else {
            // No arrow key is needed first, since a menu opened from the keyboard already has its
            // first row focused.
            scene.key(Qt::Key_Return);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 3000))
            << "the entry did not open the dialog";
        // The menu has to be gone before Escape is sent, or the key could close the menu and leave
        // the dialog standing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 3000));
        scene.key(Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 3000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return scene.focus() == trigger; }, 2000))
            << "the focus did not go back to the menu's button, but to "
            << (scene.focus() ? scene.focus()->metaObject()->className() : "nothing");
        // The mouse round starts from the button again.
        if (scene.focus() != trigger) trigger->forceActiveFocus();
    }
}

TEST(KeyboardFocusView, AControlReachedByTabIsScrolledIntoView)
{
    // Twelve buttons cannot fit: the eleven gaps of 10 px already take 110 of the 200 px of
    // height. The names run from row0 to row11.
    KeyScene scene(R"(
Item {
    WindowInputGuard {}
    Flickable {
        objectName: "list"
        y: 40
        width: 300; height: 200
        clip: true
        contentHeight: column.height
        Column {
            id: column
            spacing: 10
            Repeater {
                model: 12
                delegate: ChatButton { required property int index; objectName: "row" + index; text: "Row " + index }
            }
        }
    }
}
)");
    ASSERT_TRUE(scene.error.isEmpty()) << scene.error.toStdString();
    QQuickItem *list = scene.item("list");
    QQuickItem *last = scene.item("row11");
    ASSERT_NE(last, nullptr);
    // Reaching row11 takes twelve presses from the top, so 14 leaves two to spare.
    ASSERT_TRUE(scene.tabTo(last, 14));
    EXPECT_GT(list->property("contentY").toReal(), 0);
    // Mapping to the list, not to its content, takes the scroll position into account: the row is
    // in view when its box lies between 0 and the list's height.
    const QRectF box = last->mapRectToItem(list, QRectF(0, 0, last->width(), last->height()));
    EXPECT_GE(box.top(), 0) << "the focused row is above the list's view";
    EXPECT_LE(box.bottom(), list->height()) << "the focused row is below the list's view";
    // Back to the first: the list follows up.
    QQuickItem *first = scene.item("row0");
    // Eleven steps back lead from row11 to row0.
    for (int i = 0; i < 11; ++i)
        scene.key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(first->isAncestorOf(scene.focus()) || scene.focus() == first);
    // Just the top edge is checked, because a list that failed to follow upwards would leave the
    // row above the view, with a negative top.
    EXPECT_GE(first->mapRectToItem(list, QRectF(0, 0, first->width(), first->height())).top(), 0);
}

// A card that opens on a tap, with a button inside made either way the app
// makes them (a tap handler, a mouse area).
constexpr const char *kKeyCard = R"(
Item {
    id: root
    property int opened: 0
    property int cardHeld: 0
    property int voted: 0
    property int cleared: 0
    WindowInputGuard {}
    Rectangle {
        x: 20; y: 20; width: 400; height: 120
        TapHandler { onTapped: root.opened++; onLongPressed: root.cardHeld++ }
        Rectangle {
            x: 10; y: 10; width: 50; height: 50
            TapHandler { onTapped: root.voted++ }
        }
        Rectangle {
            x: 340; y: 10; width: 50; height: 50
            MouseArea { anchors.fill: parent; onClicked: root.cleared++ }
        }
    }
}
)";

TEST(TappableCards, AButtonInsideACardTakesTheTapAlone)
{
    struct Case {
        const char *name;
        QPoint at;
        // Zero means a plain click; anything else is how long the button is held down before it is
        // released.
        int holdMs;
        int opened, cardHeld, voted, cleared; // -1: not looked at
    };
    // Points are in window coordinates. The card starts at (20, 20), so its left button covers 30
    // to 80 both ways and contains (45, 45), its right one covers x 360 to 410 and contains (385,
    // 45), and (200, 100) is bare card. In the held cases -1 leaves open whether a long hold also
    // counts as a tap.
    const Case cases[] = {
        {"CardBody", {200, 100}, 0, 1, 0, 0, 0},          {"TapHandlerButton", {45, 45}, 0, 0, 0, 1, 0},
        {"MouseAreaButton", {385, 45}, 0, 0, 0, 0, 1},    {"HeldOnTheButton", {45, 45}, 1200, -1, 0, -1, 0},
        {"HeldOnTheCard", {200, 100}, 1200, -1, 1, 0, 0},
    };
    for (const Case &c : cases) {
        // A new scene for each case starts the counters from 0 again.
        KeyScene scene(kKeyCard);
        ASSERT_TRUE(scene.error.isEmpty()) << scene.error.toStdString();
        if (c.holdMs == 0) {
            QTest::mouseClick(&scene.view, Qt::LeftButton, {}, c.at);
        } else {
            QTest::mousePress(&scene.view, Qt::LeftButton, {}, c.at);
            // 1200 ms is long enough for a TapHandler to report a long press, which is how the
            // card would show that it took a hold meant for its button.
            QTest::qWait(c.holdMs);
            QTest::mouseRelease(&scene.view, Qt::LeftButton, {}, c.at);
        }
        // Gives a late handler time to run before the counters are read, so that a second,
        // unwanted reaction would be seen.
        QTest::qWait(50);
        if (c.opened >= 0) EXPECT_EQ(scene.count("opened"), c.opened) << c.name;
        EXPECT_EQ(scene.count("cardHeld"), c.cardHeld) << c.name;
        if (c.voted >= 0) EXPECT_EQ(scene.count("voted"), c.voted) << c.name;
        EXPECT_EQ(scene.count("cleared"), c.cleared) << c.name;
    }
}

} // namespace
