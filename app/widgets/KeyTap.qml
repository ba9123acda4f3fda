import QtQuick
import Parvel.App

// Makes the item it lies in a stop of the keyboard: Tab reaches it, a focus
// ring shows while it holds the focus, and Enter, Return or Space act as a
// tap (`activated`). Put last in a tappable item, so the ring draws over it.
Item {
    id: keyTap
    objectName: "keyTap"
    // The corners of what it lies in, when it has any.
    property real radius: parent && parent.radius !== undefined ? parent.radius : 8
    property real spread: 3
    property color background: ThemeProvider.theme.surface
    signal activated()

    anchors.fill: parent
    activeFocusOnTab: true

    Keys.onPressed: function(event) {
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) return
        if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) return
        event.accepted = true
        if (!event.isAutoRepeat) keyTap.activated()
    }

    FocusRing {
        target: keyTap
        radius: keyTap.radius
        spread: keyTap.spread
        background: keyTap.background
    }
}
