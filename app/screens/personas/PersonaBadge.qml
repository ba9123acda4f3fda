import QtQuick
import Parvel.App

// A small pill: an optional icon and a label in `tint` on the tint at 14 %.
Rectangle {
    id: badge
    property string icon: ""
    property string label: ""
    property color tint: ThemeProvider.theme.primary
    height: 18
    width: row.implicitWidth + 12
    radius: 9
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.14)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3
        AppIcon { visible: badge.icon.length > 0; name: badge.icon; size: 10; color: badge.tint; anchors.verticalCenter: parent.verticalCenter }
        Text {
            text: badge.label
            color: badge.tint
            font.pixelSize: ThemeProvider.theme.labelSmall
            font.weight: Font.DemiBold
            font.family: ThemeProvider.theme.fontFamily
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
