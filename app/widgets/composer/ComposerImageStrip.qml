import QtQuick
import Parvel.App

// Staged images as square thumbnails, each with a small close button.
ListView {
    id: strip
    property ComposerModel state: null
    property int tileSize: 80
    orientation: ListView.Horizontal
    spacing: 8
    height: tileSize
    implicitHeight: tileSize
    visible: count > 0
    clip: true
    model: state ? state.images : []
    delegate: Item {
        id: tile
        required property string modelData
        required property int index
        width: strip.tileSize
        height: strip.tileSize
        Rectangle {
            anchors.fill: parent
            radius: 8
            clip: true
            color: ThemeProvider.theme.surfaceContainerHigh
            Image {
                anchors.fill: parent
                source: "file://" + tile.modelData
                fillMode: Image.PreserveAspectCrop
                sourceSize.width: strip.tileSize * 2
                asynchronous: true
            }
        }
        Rectangle {
            width: 20; height: 20; radius: 10
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 3
            color: Qt.rgba(0, 0, 0, 0.65)
            AppIcon { anchors.centerIn: parent; name: "close"; size: 14; color: "white" }
            TapHandler { onTapped: strip.state.removeImage(tile.index) }
            KeyTap { onActivated: strip.state.removeImage(tile.index) }
        }
    }
}
