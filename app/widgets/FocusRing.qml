import QtQuick
import Parvel.App

// The keyboard's focus ring around a control: a ring in the theme's accent
// (black or white where the accent would not stand out from the background)
// inside a thin halo of the opposite tone, so it shows on light and dark
// themes and over pictures alike. Only while the keyboard moves the focus.
Item {
    id: ring
    objectName: "focusRing"
    property Item target: parent
    // The control's corner radius; the ring follows it, `spread` further out.
    property real radius: 8
    // How far outside the control the ring lies (negative: inside, for a
    // control that clips what it holds).
    property real spread: 3
    property color background: ThemeProvider.theme.surface
    readonly property color colour: KeyboardFocus.ringColor(ThemeProvider.theme.primary, background)

    // Inside its control, or beside it in the same parent.
    x: (target === parent || !target ? 0 : target.x) - spread
    y: (target === parent || !target ? 0 : target.y) - spread
    width: target ? target.width + 2 * spread : 0
    height: target ? target.height + 2 * spread : 0
    visible: target !== null && target.activeFocus && KeyboardFocus.shown

    Rectangle {
        anchors.fill: parent
        anchors.margins: -1
        radius: Math.max(0, ring.radius + ring.spread + 1)
        color: "transparent"
        border.width: 1
        border.color: KeyboardFocus.haloColor(ring.colour)
        opacity: 0.7
    }
    Rectangle {
        anchors.fill: parent
        radius: Math.max(0, ring.radius + ring.spread)
        color: "transparent"
        border.width: 2
        border.color: ring.colour
    }
}
