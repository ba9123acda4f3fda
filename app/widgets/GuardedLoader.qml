import QtQuick
import Parvel.App

// A Loader for a piece of the screen that may fail to build. When its source
// does not build, the failure goes through the error-view builder: failures
// the app already explains leave an empty box, anything else is captured and
// shows the crash panel in the piece's place.
Item {
    id: guard
    // Give an absolute URL (Qt.resolvedUrl): a relative one would resolve against this file.
    property url source
    property bool asynchronous: false
    property bool active: true
    readonly property alias item: loader.item
    readonly property alias status: loader.status
    property string failure: ""
    property bool showPanel: false

    CrashErrorWidgetModel { id: builder }

    Loader {
        id: loader
        anchors.fill: parent
        asynchronous: guard.asynchronous
        active: guard.active
        source: guard.source
        onStatusChanged: {
            if (status !== Loader.Error) return
            guard.failure = builder.failureOf(guard.source)
            guard.showPanel = builder.handleBuildFailure(guard.failure, "")
        }
    }

    // By file, not by type: the panel (and the controls it uses) is compiled
    // only when a piece has failed, never on the way to the first frame.
    Loader {
        anchors.fill: parent
        active: guard.showPanel
        source: "CrashErrorWidget.qml"
        onLoaded: {
            item.objectName = "crashErrorWidget"
            item.exception = Qt.binding(function() { return guard.failure })
        }
    }
}
