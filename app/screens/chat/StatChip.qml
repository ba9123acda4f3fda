import QtQuick
import Parvel.App

// One figure of a reply: a small icon and a label on a faint pill.
Rectangle {
    id: chip
    property string icon: "bolt"
    property string label: ""
    property color tint: ThemeProvider.theme.onSurface
    property real iconSize: 10
    property real textSize: ThemeProvider.theme.labelSmall - 2

    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 4
    radius: 8
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
    Row {
        id: row
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        AppIcon {
            name: chip.icon
            size: chip.iconSize
            color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, 0.7)
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: chip.label
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: chip.textSize
            color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, 0.8)
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
