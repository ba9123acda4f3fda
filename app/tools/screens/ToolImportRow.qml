import QtQuick
import QtQuick.Controls
import Parvel.App

// One parsed server of the import dialog: an HTTP server with its address
// and whether it carries headers, or a local one with its command line.
Rectangle {
    id: row
    required property int index
    required property string name
    required property string url
    required property string commandLine
    required property bool remote
    required property bool hasAuth
    required property bool selected
    required property string localId
    required property bool plainHttpWarning
    property string warningText: ""
    signal toggled(int row, bool value)
    implicitHeight: column.implicitHeight + 16
    radius: 10
    color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.04)
    border.width: 1
    border.color: Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g,
                          ThemeProvider.theme.outlineVariant.b, 0.5)

    Column {
        id: column
        x: 10; y: 8
        width: parent.width - 20
        spacing: 2
        Item {
            width: parent.width
            height: Math.max(nameRow.implicitHeight, box.height)
            Row {
                id: nameRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                AppIcon {
                    name: row.remote ? "cloud" : "terminal"
                    size: 18
                    color: row.remote ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurfaceVariant
                }
                Text {
                    text: row.name
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                    font.bold: true
                }
            }
            Rectangle {
                id: box
                objectName: "importSelect_" + row.index
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 22; height: 22; radius: 5
                color: row.selected ? ThemeProvider.theme.primary : "transparent"
                border.width: row.selected ? 0 : 2
                border.color: ThemeProvider.theme.outline
                AppIcon {
                    anchors.centerIn: parent
                    visible: row.selected
                    name: "check"
                    size: 18
                    color: ThemeProvider.theme.onPrimary
                }
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -6
                    cursorShape: Qt.PointingHandCursor
                    onClicked: row.toggled(row.index, !row.selected)
                }
                KeyTap {
                    onActivated: row.toggled(row.index, !row.selected)
                }
            }
        }
        Text {
            width: parent.width
            elide: Text.ElideRight
            text: row.remote ? row.url : row.localId
            color: row.remote ? ThemeProvider.theme.onSurfaceVariant : ThemeProvider.theme.primary
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.labelMedium
        }
        Text {
            visible: row.remote && row.hasAuth
            text: "🔑 " + AppLocalizations.current.text("hasAuthHeaders")
            color: ThemeProvider.theme.primary
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.labelSmall
        }
        Text {
            objectName: "importPlainHttpWarning_" + row.index
            visible: row.plainHttpWarning
            width: parent.width
            wrapMode: Text.Wrap
            text: row.warningText
            color: ThemeProvider.theme.error
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.labelSmall
        }
        Text {
            visible: !row.remote
            width: parent.width
            elide: Text.ElideRight
            text: row.commandLine
            color: ThemeProvider.theme.onSurfaceVariant
            font.family: "monospace"
            font.pixelSize: ThemeProvider.theme.labelSmall
        }
    }
}
