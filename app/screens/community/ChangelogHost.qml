import QtQuick
import Parvel.App

// Checks for a newer version's changelog entry once `due` (the app is up),
// and makes the "New Update Available" dialog only when there is one.
Item {
    id: host
    property bool due: false
    onDueChanged: if (due) changelog.checkAtStart()
    Component.onCompleted: if (due) changelog.checkAtStart()

    ChangelogDialogModel { id: changelog; objectName: "changelogDialogModel" }
    FileLoader {
        id: dialog
        active: false
        file: "screens/community/ChangelogDialog.qml"
        initial: () => ({ model: changelog, checksAtStart: false })
        readonly property bool wanted: changelog.shown
        // Kept once made, so it closes with its own animation.
        onWantedChanged: if (wanted) active = true
    }
}
