import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The saved runs, newest first, with deletion after a confirmation.
Item {
    id: history
    readonly property var theme: ThemeProvider.theme
    property alias historyModel: runs
    // The desktop tab lists without deleting and marks the run it shows.
    property bool deletable: true
    property string selectedRunId: ""
    signal runOpened(string runId)

    ArenaHistoryModel { id: runs; Component.onCompleted: refresh() }

    BusyIndicator { anchors.centerIn: parent; visible: runs.loading && list.count === 0; running: visible }

    ColumnLayout {
        visible: !runs.loading && list.count === 0
        anchors.top: parent.top
        anchors.topMargin: 120
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, 360)
        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            name: history.deletable ? "history" : "emoji_events"
            size: history.deletable ? 64 : 48
            color: history.deletable ? history.theme.outlineVariant
                                     : Qt.rgba(history.theme.outline.r, history.theme.outline.g, history.theme.outline.b, 0.5)
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            objectName: "arenaHistoryEmptyTitle"
            // The tab's narrow panel says it in a few words.
            text: history.deletable || runs.failed ? runs.emptyTitle : "No past runs yet"
            font.family: history.theme.fontFamily
            font.pixelSize: history.theme.titleMedium
            color: history.theme.onSurface
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: history.deletable || runs.failed
            text: runs.emptyText
            font.family: history.theme.fontFamily
            font.pixelSize: history.theme.bodySmall
            color: history.theme.onSurfaceVariant
        }
    }

    ListView {
        id: list
        objectName: "arenaHistoryRuns"
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        clip: true
        model: runs
        // Pulled down past its top (also while empty), the list is read again.
        onDragEnded: if (verticalOvershoot < -64 && !runs.loading) runs.refresh()
        delegate: Rectangle {
            required property string runId
            required property string title
            required property string firstLine
            required property string secondLine
            required property bool isBenchmark
            required property string tabLine
            width: list.width
            height: tileColumn.implicitHeight + 20
            radius: 10
            color: runId === history.selectedRunId
                   ? Qt.rgba(history.theme.primaryContainer.r, history.theme.primaryContainer.g,
                             history.theme.primaryContainer.b, 0.5)
                   : history.theme.surfaceContainer
            TapHandler { onTapped: history.runOpened(runId) }
            KeyTap { onActivated: history.runOpened(runId) }
            ColumnLayout {
                id: tileColumn
                anchors.left: parent.left
                anchors.right: deleteButton.left
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                Text {
                    Layout.fillWidth: true
                    text: (isBenchmark ? "⏱ " : "⇄ ") + title
                    elide: Text.ElideRight
                    font.family: history.theme.fontFamily
                    font.pixelSize: history.theme.bodyLarge
                    color: history.theme.onSurface
                }
                // One line each, cut with an ellipsis in a narrow panel.
                Repeater {
                    model: history.deletable ? [firstLine, secondLine] : [tabLine]
                    Text {
                        required property string modelData
                        objectName: "arenaRunLine"
                        Layout.fillWidth: true
                        text: modelData
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: history.theme.fontFamily
                        font.pixelSize: history.theme.bodySmall
                        color: history.theme.onSurfaceVariant
                    }
                }
            }
            Button {
                id: deleteButton
                visible: history.deletable
                width: visible ? implicitWidth : 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                text: "Delete"
                onClicked: { confirm.runId = runId; confirm.open() }
            }
        }
    }

    ThemedDialog {
        id: confirm
        property string runId: ""
        anchors.centerIn: parent
        modal: true
        title: "Delete run?"
        Text {
            text: "This removes it from your history."
            font.family: history.theme.fontFamily
            font.pixelSize: history.theme.bodyMedium
            color: history.theme.onSurface
        }
        footer: DialogButtonBox {
            Button { text: "Cancel"; onClicked: confirm.close() }
            Button { text: "Delete"; onClicked: { confirm.close(); runs.deleteRun(confirm.runId) } }
        }
    }
}
