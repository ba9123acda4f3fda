import QtQuick
import Parvel.App

// A pill-shaped label without a border, filled with its colour at 14 %:
// an optional 10 px icon, a 3 px gap and the label at 10 px, semi-bold.
Rectangle {
    id: badge
    property string label: ""
    property color tint: ThemeProvider.theme.primary
    property string icon: ""

    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 4
    radius: 999
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.14)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3
        AppIcon {
            visible: badge.icon !== ""
            name: badge.icon
            size: 10
            color: badge.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: badge.label
            color: badge.tint
            font.pixelSize: ThemeProvider.theme.labelSmall - 1
            font.weight: Font.DemiBold
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
