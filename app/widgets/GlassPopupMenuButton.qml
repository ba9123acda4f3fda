import QtQuick
import QtQuick.Controls
import Parvel.App

// A trigger that opens a floating glass menu next to itself, placed so that it
// always fits (see GlassPopupMenuPlacement). Choosing a row reports its value.
// The menu is made on the first open: lists show a button on every row, and
// building every row's menu up front made showing rows slow.
Item {
    id: menuButton
    // Rows: [{ value, label, icon, destructive, enabled }]; a row is enabled unless it says false.
    property var items: []
    property string tooltip: ""
    property real offsetX: 0
    property real offsetY: 8
    property real menuWidth: 210
    property bool alignRight: false
    property bool compact: false
    property bool preferUpwards: false
    property alias trigger: triggerHolder.data
    readonly property bool open: popup !== null && popup.opened
    property Popup popup: null
    signal selected(string value)

    implicitWidth: triggerHolder.childrenRect.width
    implicitHeight: triggerHolder.childrenRect.height

    readonly property bool dark: ThemeProvider.theme.dark

    Item { id: triggerHolder; anchors.fill: parent }
    MouseArea {
        id: tap
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: menuButton.toggle()
    }
    // From the keyboard the menu opens with its first row focused.
    KeyTap {
        radius: Math.min(width, height) / 2
        onActivated: menuButton.toggleFromKeyboard()
        Keys.onDownPressed: menuButton.toggleFromKeyboard()
    }
    ToolTip.visible: tooltip.length > 0 && tap.containsMouse && !menuButton.open
    ToolTip.text: tooltip
    ToolTip.delay: 500

    function toggle() { toggleAt(menuButton) }
    function toggleFromKeyboard() {
        const wasOpen = menuButton.open
        toggle()
        if (!wasOpen && popup !== null && popup.visible) popup.focusFirstRow()
    }
    // at: the item the menu opens next to, when one menu serves many triggers
    // (a list's rows).
    function toggleAt(at) {
        if (menuButton.open) { popup.close(); return; }
        if (popup === null) popup = popupComponent.createObject(menuButton);
        const overlay = popup.parent;
        if (!overlay || overlay.width <= 0 || at.width <= 0) return;
        const p = at.mapToItem(overlay, 0, 0);
        const place = GlassPopupMenuPlacement.placeMenu(overlay.width, overlay.height, p.x, p.y, at.width, at.height,
                                                        items.length, menuWidth, offsetX, offsetY, alignRight,
                                                        compact, preferUpwards);
        popup.x = place.x;
        popup.y = place.y;
        popup.maxHeight = place.maxHeight;
        popup.open();
    }

    Component {
        id: popupComponent
        Popup {
            id: menuPopup
            parent: Overlay.overlay
            property real maxHeight: 200
            width: menuButton.menuWidth
            height: Math.min(maxHeight, column.implicitHeight + 10)
            padding: 0
            modal: true
            dim: false
            // Takes the keyboard: arrows move between the rows, Escape closes it.
            focus: true
            closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
            function focusFirstRow() { KeyboardFocus.moveWithin(column, 1) }
            enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 140; easing.type: Easing.OutCubic } }
            exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 } }

            background: Item {
                Rectangle {
                    anchors.fill: parent
                    anchors.topMargin: menuButton.compact ? 8 : 12
                    radius: 16
                    color: "black"
                    opacity: menuButton.compact ? (menuButton.dark ? 0.18 : 0.07) : (menuButton.dark ? 0.28 : 0.10)
                }
                GlassBlur { anchors.fill: parent; radius: 16; strength: 36 }
                // The blur takes in the app's backdrop only, not the page: an
                // opaque base keeps the page's text from showing through the
                // glass tint and competing with the menu's rows.
                Rectangle {
                    objectName: "menuBase"
                    anchors.fill: parent
                    radius: 16
                    color: ThemeProvider.theme.surface
                }
                Rectangle {
                    id: menuFill
                    anchors.fill: parent
                    radius: 16
                    readonly property color surface: ThemeProvider.theme.surface
                    border.width: menuButton.compact ? 0 : 1
                    border.color: GlassEffects.enabled
                                  ? (menuButton.dark ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(1, 1, 1, 0.55))
                                  : Qt.rgba(ThemeProvider.theme.outline.r, ThemeProvider.theme.outline.g, ThemeProvider.theme.outline.b, 0.35)
                    gradient: Gradient {
                        GradientStop {
                            position: 0
                            color: !GlassEffects.enabled ? ThemeProvider.theme.surfaceContainerHigh
                                   : menuButton.dark ? Qt.tint(Qt.rgba(1, 1, 1, 0.10), Qt.rgba(menuFill.surface.r, menuFill.surface.g, menuFill.surface.b, 0.72))
                                   : Qt.tint(Qt.rgba(1, 1, 1, 0.55), Qt.rgba(menuFill.surface.r, menuFill.surface.g, menuFill.surface.b, 0.42))
                        }
                        GradientStop {
                            position: 1
                            color: !GlassEffects.enabled ? ThemeProvider.theme.surfaceContainerHigh
                                   : menuButton.dark ? Qt.tint(Qt.rgba(1, 1, 1, 0.04), Qt.rgba(menuFill.surface.r, menuFill.surface.g, menuFill.surface.b, 0.88))
                                   : Qt.tint(Qt.rgba(1, 1, 1, 0.32), Qt.rgba(ThemeProvider.theme.primaryContainer.r, ThemeProvider.theme.primaryContainer.g, ThemeProvider.theme.primaryContainer.b, 0.18))
                        }
                    }
                }
            }

            contentItem: Flickable {
                focus: true
                clip: true
                Keys.onUpPressed: KeyboardFocus.moveWithin(column, -1)
                Keys.onDownPressed: KeyboardFocus.moveWithin(column, 1)
                Keys.onPressed: function(event) {
                    if (event.key !== Qt.Key_Home && event.key !== Qt.Key_End) return
                    KeyboardFocus.moveWithin(column, event.key === Qt.Key_Home ? -1000 : 1000)
                    event.accepted = true
                }
                contentHeight: column.implicitHeight + 10
                boundsBehavior: Flickable.StopAtBounds
                Column {
                    id: column
                    y: 5
                    width: parent.width
                    Repeater {
                        model: menuButton.items
                        delegate: GlassMenuRow {
                            required property var modelData
                            required property int index
                            width: column.width
                            value: modelData.value
                            label: modelData.label
                            icon: modelData.icon || ""
                            destructive: modelData.destructive === true
                            enabled: modelData.enabled !== false
                            compact: menuButton.compact
                            showDivider: index > 0
                            onChosen: function(value) {
                                popup.close();
                                menuButton.selected(value);
                            }
                        }
                    }
                }
            }
        }
    }
}
