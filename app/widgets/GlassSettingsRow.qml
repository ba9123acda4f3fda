import QtQuick
import QtQuick.Controls
import Parvel.App

// One row of a glass settings card: icon tile, title and subtitle, and at the end
// a switch (`hasSwitch`), a chevron (`chevron`) or an expand mark (`expand`).
Item {
    id: row
    property string icon: ""
    property string title: ""
    property string subtitle: ""
    property bool hasSwitch: false
    property bool checked: false
    property bool chevron: false
    property bool expand: false
    property bool showDivider: false
    // A row with a switch whose own tap opens something instead of toggling.
    property bool tapToggles: true
    signal clicked()
    signal toggled(bool value)

    width: parent ? parent.width : 320
    implicitHeight: Math.max(64, texts.implicitHeight + 24)
    opacity: enabled ? 1 : 0.5

    Rectangle {
        visible: row.showDivider
        x: 16
        width: parent.width - 16
        height: 1
        color: ThemeProvider.theme.outlineVariant
        opacity: 0.5
    }
    Rectangle {
        anchors.fill: parent
        color: ThemeProvider.theme.onSurface
        opacity: area.pressed ? 0.08 : area.containsMouse ? 0.04 : 0
    }
    GlassSettingsIcon {
        id: tile
        visible: row.icon.length > 0
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        icon: row.icon
    }
    Column {
        id: texts
        x: tile.visible ? tile.x + tile.width + 14 : 16
        anchors.verticalCenter: parent.verticalCenter
        width: trailing.x - x - 12
        spacing: 2
        Text {
            width: parent.width
            text: row.title
            elide: Text.ElideRight
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium + 1
            font.weight: Font.DemiBold
        }
        Text {
            visible: text.length > 0
            width: parent.width
            text: row.subtitle
            wrapMode: Text.WordWrap
            color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                           ThemeProvider.theme.onSurface.b, 0.62)
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall + 1
        }
    }
    Item {
        id: trailing
        width: row.hasSwitch ? toggle.implicitWidth : (row.chevron || row.expand ? 24 : 0)
        height: parent.height
        anchors.right: parent.right
        anchors.rightMargin: 16
        Switch {
            id: toggle
            visible: row.hasSwitch
            anchors.verticalCenter: parent.verticalCenter
            checked: row.checked
            // The owner decides: the switch shows the owner's value, not the click.
            onToggled: {
                const wanted = checked
                checked = Qt.binding(function() { return row.checked })
                row.toggled(wanted)
            }
        }
        AppIcon {
            visible: row.chevron || row.expand
            anchors.verticalCenter: parent.verticalCenter
            name: row.expand ? "expand_more" : "chevron_right"
            size: 22
            color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                           ThemeProvider.theme.onSurface.b, 0.5)
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        anchors.rightMargin: row.hasSwitch ? trailing.width + 16 : 0
        hoverEnabled: true
        onClicked: row.hasSwitch && row.tapToggles ? row.toggled(!row.checked) : row.clicked()
    }
    // A row whose tap only toggles its switch leaves the keyboard to the switch.
    KeyTap {
        enabled: !row.hasSwitch || !row.tapToggles
        anchors.rightMargin: row.hasSwitch ? trailing.width + 16 : 0
        radius: 0
        spread: -2
        onActivated: row.clicked()
    }
}
