import QtQuick
import Parvel.App

// A theme choice of the look page; the wide tile starts at the left and shows a
// check when selected.
Rectangle {
    id: tile
    property string icon: ""
    property string label: ""
    property bool selected: false
    property bool wide: false
    property WizardTone tone: WizardTone {}
    signal activated()
    implicitHeight: row.implicitHeight + (wide ? 28 : 40)
    radius: 16
    color: selected ? tone.strongFill : tone.fill
    border.width: selected ? 2 : 1
    border.color: selected ? ThemeProvider.theme.primary : tone.border
    Row {
        id: row
        spacing: 10
        anchors.verticalCenter: parent.verticalCenter
        x: tile.wide ? 16 : (tile.width - width) / 2
        AppIcon { name: tile.icon; size: 20; color: tile.tone.text; anchors.verticalCenter: parent.verticalCenter }
        Text {
            text: tile.label
            color: tile.tone.text
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            font.weight: Font.DemiBold
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    AppIcon {
        visible: tile.wide && tile.selected
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: "check_circle"
        size: 20
        color: ThemeProvider.theme.primary
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: tile.activated() }
    KeyTap { radius: tile.radius; onActivated: tile.activated() }
}
