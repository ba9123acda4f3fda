import QtQuick
import Parvel.App

// A status chip of the voice settings: icon tile, small label over a bold
// value, and a mark; green when ready, the error colour when not. A tap re-checks.
Rectangle {
    id: chip
    property string icon: "graphic_eq"
    property string label: ""
    property string value: ""
    property bool ready: false
    signal tapped()

    readonly property color tone: ready ? AppPalette.success : ThemeProvider.theme.error
    implicitHeight: 64
    radius: 18
    color: Qt.rgba(tone.r, tone.g, tone.b, ThemeProvider.theme.dark ? 0.10 : 0.06)
    border.width: 1
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.45)

    Rectangle {
        id: tile
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 36; height: 36; radius: 11
        color: Qt.rgba(chip.tone.r, chip.tone.g, chip.tone.b, 0.16)
        AppIcon { anchors.centerIn: parent; name: chip.icon; size: 20; color: chip.tone }
    }
    Column {
        x: tile.x + tile.width + 10
        width: mark.x - x - 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        Text {
            width: parent.width
            text: chip.label
            elide: Text.ElideRight
            maximumLineCount: 1
            color: ThemeProvider.theme.onSurfaceVariant
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.labelSmall
        }
        Text {
            width: parent.width
            text: chip.value
            elide: Text.ElideRight
            maximumLineCount: 1
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            font.weight: Font.Bold
        }
    }
    AppIcon {
        id: mark
        x: chip.width - width - 10
        anchors.verticalCenter: parent.verticalCenter
        name: chip.ready ? "check_circle" : "touch_app"
        size: 20
        color: chip.tone
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.tapped()
    }
    KeyTap {
        onActivated: chip.tapped()
    }
}
