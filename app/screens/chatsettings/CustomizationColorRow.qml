import QtQuick
import QtQuick.Controls
import Parvel.App

// One colour of the chat: its label, a reset button while set, and a swatch
// (the set colour, else the theme's) that opens the colour picker.
Item {
    id: row
    property string label: ""
    property string rowId: ""
    property string colour: ""
    property color fallback: "grey"
    property string resetTip: ""
    signal pickRequested()
    signal resetRequested()

    width: parent ? parent.width : 300
    height: 40

    Text {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        font.pixelSize: ThemeProvider.theme.bodyMedium
        font.weight: Font.Medium
        color: ThemeProvider.theme.onSurface
    }
    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        ChatButton {
            visible: row.colour.length > 0
            icon: "restart_alt"
            implicitWidth: 36
            anchors.verticalCenter: parent.verticalCenter
            onClicked: row.resetRequested()
            ToolTip.visible: resetHover.hovered
            ToolTip.text: row.resetTip
            HoverHandler { id: resetHover }
        }
        Rectangle {
            objectName: "colourSwatch_" + row.rowId
            width: 36; height: 36; radius: 10
            color: row.colour.length > 0 ? row.colour : row.fallback
            border.width: 1
            border.color: ThemeProvider.theme.outlineVariant
            TapHandler { onTapped: row.pickRequested() }
            KeyTap { onActivated: row.pickRequested() }
        }
    }
}
