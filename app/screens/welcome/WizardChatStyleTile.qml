import QtQuick
import Parvel.App

// A chat-style choice: a small sample chat (replies across the width, or in a
// bubble), its title with a check, and a hint.
Rectangle {
    id: tile
    property bool fullWidth: true
    property bool selected: false
    property string title: ""
    property string hint: ""
    property WizardTone tone: WizardTone {}
    signal activated()
    implicitHeight: column.implicitHeight + 24
    radius: 16
    color: tone.fill
    border.width: selected ? 2 : 1
    border.color: selected ? ThemeProvider.theme.primary : tone.border
    Behavior on border.width { NumberAnimation { duration: 180 } }
    Accessible.role: Accessible.Button
    Accessible.name: tile.title + ", " + tile.hint
    Accessible.checked: tile.selected

    Column {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8
        Item {
            width: parent.width
            height: 92
            Rectangle {
                anchors.right: parent.right
                width: 56; height: 18; radius: 9
                color: ThemeProvider.theme.primary
            }
            Rectangle {
                visible: !tile.fullWidth
                y: 26
                width: parent.width * 0.78
                height: 60
                radius: 12
                color: tile.tone.strongFill
            }
            Repeater {
                model: tile.fullWidth ? [1.0, 1.0, 0.95, 0.6] : [1.0, 1.0, 0.55]
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    readonly property real span: tile.fullWidth ? parent.width : parent.width * 0.78 - 20
                    x: tile.fullWidth ? 0 : 10
                    y: (tile.fullWidth ? 28 : 36) + index * 14
                    width: span * modelData
                    height: 7
                    radius: 3.5
                    color: tile.tone.border
                }
            }
        }
        Row {
            spacing: 6
            AppIcon {
                name: tile.selected ? "check_circle" : "radio_button_unchecked"
                size: 18
                color: tile.selected ? ThemeProvider.theme.primary : tile.tone.muted
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: tile.title
                color: tile.tone.text
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text {
            width: parent.width
            text: tile.hint
            wrapMode: Text.Wrap
            color: tile.tone.muted
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: tile.activated() }
    KeyTap { radius: tile.radius; onActivated: tile.activated() }
}
