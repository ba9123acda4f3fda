import QtQuick
import Parvel.App

// One rail entry: icon over a small label, a soft highlight when selected.
Item {
    id: item
    property string icon: ""
    property string filledIcon: icon
    property string label: ""
    property bool selected: false
    signal tapped()

    width: 72
    height: tile.height + 8

    Rectangle {
        id: tile
        anchors.centerIn: parent
        width: 56
        height: column.implicitHeight + 16
        radius: 12
        color: Qt.rgba(1, 1, 1, item.selected ? 0.10 : mouse.containsMouse ? 0.05 : 0)
        border.width: item.selected ? 1 : 0
        border.color: Qt.rgba(1, 1, 1, 0.06)
        Behavior on color { ColorAnimation { duration: 180; easing.type: Easing.OutCubic } }
        Rectangle {
            // A thin accent at the left edge of the selected entry.
            visible: opacity > 0
            opacity: item.selected ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 180 } }
            x: -8
            anchors.verticalCenter: parent.verticalCenter
            width: 3
            height: 20
            radius: 1.5
            color: ThemeProvider.theme.dark ? ThemeProvider.theme.primary : ThemeProvider.theme.inversePrimary
        }
        Column {
            id: column
            anchors.centerIn: parent
            spacing: 4
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: item.selected ? item.filledIcon : item.icon
                size: 24
                color: Qt.rgba(1, 1, 1, item.selected ? 1 : 0.54)
                Behavior on color { ColorAnimation { duration: 180 } }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: item.label
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.labelSmall - 1
                font.weight: item.selected ? Font.DemiBold : Font.Normal
                lineHeight: 1.0
                color: Qt.rgba(1, 1, 1, item.selected ? 1 : 0.54)
            }
        }
        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: item.tapped()
        }
        KeyTap {
            onActivated: item.tapped()
        }
        scale: mouse.pressed ? 0.96 : 1
        Behavior on scale { NumberAnimation { duration: 120 } }
    }
}
