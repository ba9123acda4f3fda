import QtQuick
import QtQuick.Controls
import Parvel.App

// A small round icon button with a tooltip.
Item {
    id: button
    property string icon: "edit"
    property string tooltip: ""
    property color color: ThemeProvider.theme.onSurfaceVariant
    signal clicked()
    implicitWidth: 36
    implicitHeight: 36

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: ThemeProvider.theme.onSurface
        opacity: area.pressed ? 0.12 : area.containsMouse ? 0.06 : 0
    }
    AppIcon {
        anchors.centerIn: parent
        name: button.icon
        size: 20
        color: button.color
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
    KeyTap {
        onActivated: button.clicked()
    }
    ToolTip.visible: area.containsMouse && button.tooltip.length > 0
    ToolTip.text: button.tooltip
}
