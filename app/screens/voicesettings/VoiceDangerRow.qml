import QtQuick
import Parvel.App

// A destructive row of the voice settings: delete icon and title in the error colour.
Item {
    id: row
    property string title: ""
    signal tapped()
    width: parent ? parent.width : 320
    implicitHeight: 56
    Rectangle {
        anchors.fill: parent
        color: ThemeProvider.theme.error
        opacity: area.pressed ? 0.08 : area.containsMouse ? 0.04 : 0
    }
    GlassSettingsIcon {
        id: tile
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        icon: "delete"
        tint: ThemeProvider.theme.error
    }
    Text {
        x: tile.x + tile.width + 14
        width: row.width - x - 16
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        elide: Text.ElideRight
        color: ThemeProvider.theme.error
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium + 1
        font.weight: Font.DemiBold
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.tapped()
    }
    KeyTap {
        onActivated: row.tapped()
    }
}
