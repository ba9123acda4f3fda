import QtQuick
import Parvel.App

// A small icon-and-label control in a code block's header (Copy, Share).
Rectangle {
    id: action

    property string icon
    property string label
    property color tint: "gray"
    signal clicked

    implicitWidth: content.implicitWidth + 16
    implicitHeight: content.implicitHeight + 4
    radius: 4
    color: area.containsMouse ? Qt.rgba(tint.r, tint.g, tint.b, 0.12) : "transparent"

    Row {
        id: content
        x: 8
        y: 2
        spacing: 4
        AppIcon {
            name: action.icon
            size: 14
            color: action.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: action.label
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: action.tint
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: action.clicked()
    }
    KeyTap {
        onActivated: action.clicked()
    }
}
