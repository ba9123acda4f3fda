import QtQuick
import QtQuick.Controls
import Parvel.App

// "Active tools": the MCP tools in use, one row each; a tap turns one off.
Popup {
    id: sheet
    property var rows: []
    signal rowTapped(string id)
    modal: true
    padding: 16
    width: Math.min(parent ? parent.width : 360, 380)
    background: Rectangle { radius: 20; color: ThemeProvider.theme.dialogBackground }
    contentItem: Column {
        spacing: 6
        Text {
            text: AppLocalizations.texts.mcpActiveToolsTitle ?? "Active tools"
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleMedium
            font.bold: true
            color: ThemeProvider.theme.onSurface
        }
        Repeater {
            model: sheet.rows
            Rectangle {
                id: row
                required property var modelData
                width: sheet.availableWidth
                height: 40
                radius: 10
                color: rowHover.hovered ? ThemeProvider.theme.surfaceContainerHigh : "transparent"
                HoverHandler { id: rowHover }
                AppIcon {
                    id: rowIcon
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    name: row.modelData.icon
                    size: 18
                    color: ThemeProvider.theme.primary
                }
                Text {
                    textFormat: Text.PlainText
                    font: ThemeProvider.theme.font
                    anchors.left: rowIcon.right
                    anchors.leftMargin: 10
                    anchors.right: check.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.label
                    elide: Text.ElideRight
                    color: ThemeProvider.theme.onSurface
                }
                AppIcon {
                    id: check
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    name: "check_circle_outline"
                    size: 18
                    color: ThemeProvider.theme.primary
                }
                TapHandler { onTapped: { sheet.close(); sheet.rowTapped(row.modelData.id) } }
            }
        }
    }
}
