import QtQuick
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
    }

    Item {
        id: holder
        objectName: "appLockGateContent"
        anchors.fill: parent
        // A disabled item passes neither pointer nor key events to its children.
        enabled: !gate.blocking
    }

    // Swallows every pointer event and takes the keyboard focus away from the app.
    FocusScope {
        id: shield
        anchors.fill: parent
        visible: gate.blocking
        focus: gate.blocking
        Keys.onPressed: function(event) { event.accepted = true }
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
            file: "pro/applock/AppLockCover.qml"
        }
        // Made afresh at every lock, so each appearance starts at the PIN step;
        // by file, so an app without a lock never loads it.
        FileLoader {
            objectName: "appLockOverlay"
            anchors.fill: parent
            active: gate.locked
            focus: true
            file: "pro/applock/AppLockUnlockOverlay.qml"
        }
    }
}
