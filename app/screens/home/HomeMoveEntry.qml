import QtQuick
import Parvel.App

// One entry of the move dialog: an icon or a folder badge, then the label.
Rectangle {
    id: entry
    property string label: ""
    property string icon: ""
    property bool accent: false
    property string badgeColor: ""
    property string badgeImage: ""
    property bool badgeDarkIcon: false
    signal clicked()

    implicitHeight: 48
    radius: 10
    color: tap.containsMouse ? (ThemeProvider.theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.05)) : "transparent"

    Row {
        anchors.verticalCenter: parent.verticalCenter
        x: 8
        spacing: 12
        AppIcon {
            visible: entry.icon.length > 0
            name: entry.icon
            size: 24
            color: entry.accent ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurfaceVariant
            anchors.verticalCenter: parent.verticalCenter
        }
        Rectangle {
            visible: entry.icon.length === 0
            width: 32; height: 32; radius: 6.4
            color: entry.badgeColor.length > 0 ? entry.badgeColor : ThemeProvider.theme.primaryContainer
            clip: true
            anchors.verticalCenter: parent.verticalCenter
            Image { anchors.fill: parent; visible: entry.badgeImage.length > 0; source: entry.badgeImage; fillMode: Image.PreserveAspectCrop; sourceSize.width: 64; sourceSize.height: 64 }
            AppIcon {
                anchors.centerIn: parent
                visible: entry.badgeImage.length === 0
                name: "folder"; size: 17.92
                color: entry.badgeDarkIcon ? Qt.rgba(0, 0, 0, 0.87) : "white"
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: entry.label
            textFormat: Text.PlainText
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyLarge
            color: entry.accent ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurface
        }
    }
    MouseArea { id: tap; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: entry.clicked() }
    KeyTap { onActivated: entry.clicked() }
}
