import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// One row of the on-device models screen: name, engine and quantisation, the
// status line, download progress and the row menu.
Rectangle {
    id: row
    required property string modelId
    required property string name
    required property string title
    required property string statusText
    required property string status
    required property bool isSelected
    required property bool isLoaded
    required property bool isLoading
    required property bool isRecommended
    required property string sizeLabel
    required property real progress
    required property var menu
    signal tapped()
    signal menuChosen(string value)
    implicitHeight: content.implicitHeight + 20
    radius: 12
    color: isSelected ? ThemeProvider.theme.secondaryContainer : ThemeProvider.theme.surfaceContainer
    border.color: isLoaded ? ThemeProvider.theme.primary : ThemeProvider.theme.outlineVariant

    TapHandler { onTapped: row.tapped() }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                Text {
                    Layout.fillWidth: true
                    text: row.name
                    elide: Text.ElideRight
                    font.bold: true
                    color: ThemeProvider.theme.onSurface
                }
                Text {
                    visible: row.isRecommended
                    text: "Recommended"
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: ThemeProvider.theme.primary
                }
            }
            Text {
                text: row.title + (row.sizeLabel !== "" ? " · " + row.sizeLabel : "")
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.onSurfaceVariant
            }
            Text {
                Layout.fillWidth: true
                text: row.statusText
                elide: Text.ElideRight
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: row.status === "failed" ? ThemeProvider.theme.error : ThemeProvider.theme.onSurfaceVariant
            }
            LinearProgress {
                Layout.fillWidth: true
                visible: row.status === "downloading"
                indeterminate: row.progress <= 0
                value: Math.max(0, row.progress)
            }
        }
        BusyIndicator {
            visible: row.isLoading
            running: visible
            implicitWidth: 22
            implicitHeight: 22
        }
        ToolButton {
            visible: row.menu.length > 0
            text: "⋯"
            onClicked: rowMenu.popup()
            Menu {
                id: rowMenu
                Repeater {
                    model: row.menu
                    delegate: MenuItem {
                        required property var modelData
                        text: modelData.label
                        onTriggered: row.menuChosen(modelData.value)
                    }
                }
            }
        }
    }
}
