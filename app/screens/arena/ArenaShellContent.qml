import QtQuick
import QtQuick.Controls
import Parvel.App

// The desktop Arena tab: the saved runs on the left; on the right the set-up,
// or the scoring of the run chosen in the list.
Item {
    id: shell
    property string selectedRunId: ""
    property bool showingResults: false
    Rectangle { anchors.fill: parent; color: ThemeProvider.theme.scaffoldBackground }
    Item {
        id: panel
        width: 300
        height: parent.height
        Rectangle { anchors.fill: parent; color: ThemeProvider.theme.surface }
        Item {
            id: panelHeader
            width: parent.width
            height: 56
            Text {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "Arena"
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleLarge
                font.bold: true
                font.letterSpacing: -0.3
                color: ThemeProvider.theme.onSurface
            }
            Button {
                objectName: "arenaNewRace"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "+ New"
                onClicked: { shell.showingResults = false; shell.selectedRunId = "" }
            }
        }
        ArenaHistoryList {
            id: runs
            anchors.top: panelHeader.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            deletable: false
            selectedRunId: shell.selectedRunId
            onRunOpened: function(runId) {
                if (!results.model.showStoredRun(runs.historyModel, runId)) return
                shell.selectedRunId = runId
                shell.showingResults = true
                results.scrollToTop()
            }
        }
    }
    Rectangle {
        id: divider
        anchors.left: panel.right
        width: 1
        height: parent.height
        color: ThemeProvider.theme.outlineVariant
        opacity: 0.4
    }
    ArenaSetupScreen {
        anchors.left: divider.right
        anchors.right: parent.right
        height: parent.height
        embedded: true
        visible: !shell.showingResults
    }
    ArenaExplainerScreen {
        id: results
        anchors.left: divider.right
        anchors.right: parent.right
        height: parent.height
        embedded: true
        visible: shell.showingResults
        model.settingsProvider: AppBootstrap.rootReady && AppBootstrap.hasStateHolders()
                                ? AppBootstrap.settingsProvider : null
    }
}
