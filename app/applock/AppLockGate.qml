import QtQuick
import QtQuick.Controls
import Parvel.App

// Wraps the navigator. While the app is locked nothing inside takes input and
// the unlock overlay shows; while it is only covered, the privacy cover hides it.
// It hands the application's life-cycle changes to the lock.
Item {
    id: gate
    default property alias content: holder.data
    readonly property bool locked: AppLockService.isLocked
    readonly property bool covered: AppLockService.isCovered && !locked
    readonly property bool blocking: locked || covered

    Connections {
        target: Qt.application
        function onStateChanged() { AppLockService.handleApplicationState(Qt.application.state) }
    }
    // A desktop reports a minimised window as merely inactive: for the lock it
    // is out of sight, as a hidden app is.
    Connections {
        target: gate.Window.window
        function onVisibilityChanged(visibility) {
            if (visibility === Window.Minimized || visibility === Window.Hidden)
                AppLockService.handleApplicationState(Qt.ApplicationHidden)
        }
        // A dialog that opens while the app is locked (one the start shows,
        // say) would take the keyboard: the keys stay with the lock.
        function onActiveFocusItemChanged() { gate.keepKeysOnTheLock() }
    }
    function keepKeysOnTheLock() {
        if (!gate.blocking) return
        for (let item = gate.Window.activeFocusItem; item; item = item.parent)
            if (item === shield) return
        shield.forceActiveFocus()
    }

    Item {
        id: holder
        objectName: "appLockGateContent"
        anchors.fill: parent
        // A disabled item passes neither pointer nor key events to its children.
        enabled: !gate.blocking
    }

    // Dialogs, sheets and menus live in the window's overlay, above the
    // content: the shield is a popup above all of them, so an open dialog is
    // neither seen nor reached while the app is locked or covered. It is only
    // hidden, not closed: after the unlock it is there as it was left.
    Popup {
        id: shieldPopup
        objectName: "appLockShield"
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        // Above every other popup, also those opened while the app is locked.
        z: 100000
        padding: 0
        modal: true
        dim: false
        focus: true
        closePolicy: Popup.NoAutoClose
        visible: gate.blocking
        background: null
        enter: null
        exit: null

        // Swallows every pointer event and keeps the keyboard from the app.
        contentItem: FocusScope {
            id: shield
            focus: true
            Keys.onPressed: function(event) { event.accepted = true }
            Keys.onShortcutOverride: function(event) { event.accepted = true }
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.AllButtons
                onWheel: function(wheel) { wheel.accepted = true }
            }

            // By file as well: made the first time the app is covered.
            KeptLoader {
                objectName: "appLockCover"
                anchors.fill: parent
                visible: gate.blocking
                wanted: visible
                file: "applock/AppLockCover.qml"
            }
            // Made afresh at every lock, so each appearance starts at the PIN step;
            // by file, so an app without a lock never loads it.
            FileLoader {
                objectName: "appLockOverlay"
                anchors.fill: parent
                active: gate.locked
                focus: true
                file: "applock/AppLockUnlockOverlay.qml"
            }
        }
    }
}
