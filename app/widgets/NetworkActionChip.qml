import QtQuick
import Parvel.App

// A fully rounded action chip of the network banner.
Rectangle {
    id: chip
    property string icon: "public"
    property string label: ""
    property color foreground: "white"
    signal clicked()
    readonly property bool dark: ThemeProvider.theme.dark
    radius: height / 2
    implicitHeight: row.implicitHeight + 14
    implicitWidth: row.implicitWidth + 24
    color: dark ? Qt.rgba(1, 1, 1, mouse.pressed ? 0.20 : 0.12) : Qt.rgba(0, 0, 0, mouse.pressed ? 0.10 : 0.06)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        AppIcon { name: chip.icon; size: 15; color: chip.foreground }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.label
            color: chip.foreground
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall + 1
            font.weight: Font.DemiBold
        }
    }
    MouseArea { id: mouse; anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: chip.clicked() }
    KeyTap { onActivated: chip.clicked() }
}
