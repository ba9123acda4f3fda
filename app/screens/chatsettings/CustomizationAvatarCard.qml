import QtQuick
import Parvel.App

// One avatar tile: this chat's image (or the global one, or the icon), a × while
// the chat has its own, the label and its status. A tap picks an image.
Rectangle {
    id: card
    property string label: ""
    property string icon: "person"
    property string imageUrl: ""
    property bool custom: false
    property string status: ""
    signal pickRequested()
    signal clearRequested()

    implicitWidth: 180
    height: 130
    radius: 16
    color: Qt.rgba(ThemeProvider.theme.surfaceContainerHighest.r, ThemeProvider.theme.surfaceContainerHighest.g,
                   ThemeProvider.theme.surfaceContainerHighest.b, 0.5)
    TapHandler { onTapped: card.pickRequested() }
    KeyTap { onActivated: card.pickRequested() }

    Item {
        id: avatar
        width: 56; height: 56
        anchors.horizontalCenter: parent.horizontalCenter
        y: 12
        Rectangle {
            anchors.fill: parent
            radius: 28
            clip: true
            color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.15)
            AppIcon { visible: card.imageUrl.length === 0; anchors.centerIn: parent; name: card.icon; size: 28; color: ThemeProvider.theme.primary }
            Image {
                anchors.fill: parent
                visible: card.imageUrl.length > 0
                source: card.imageUrl
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
        }
        Rectangle {
            visible: card.custom
            x: parent.width - 16; y: -4
            width: 22; height: 22; radius: 11
            color: ThemeProvider.theme.error
            AppIcon { anchors.centerIn: parent; name: "close"; size: 14; color: ThemeProvider.theme.onError }
            TapHandler { onTapped: card.clearRequested() }
            KeyTap { onActivated: card.clearRequested() }
        }
    }
    Column {
        anchors.top: avatar.bottom
        anchors.topMargin: 8
        width: parent.width
        spacing: 2
        Text {
            width: parent.width - 12
            x: 6
            horizontalAlignment: Text.AlignHCenter
            text: card.label
            elide: Text.ElideRight
            font.pixelSize: ThemeProvider.theme.bodySmall + 1
            font.weight: Font.DemiBold
            color: ThemeProvider.theme.onSurface
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.status
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: card.custom ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurfaceVariant
        }
    }
}
