import QtQuick
import QtQuick.Controls
import Parvel.App

// A pill-shaped action chip of the desktop composer.
Rectangle {
    id: chip
    property string icon: ""
    property string label: ""
    property bool active: false
    property bool iconOnly: false
    property bool enabledChip: true
    property string tooltip: label
    property color activeBackground: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g,
                                             ThemeProvider.theme.primary.b, ThemeProvider.theme.dark ? 0.18 : 0.12)
    property color activeForeground: ThemeProvider.theme.primary
    signal tapped()

    readonly property color foreground: active ? activeForeground : ThemeProvider.theme.onSurfaceVariant
    implicitHeight: 30
    implicitWidth: content.implicitWidth + (iconOnly ? 16 : 22)
    radius: height / 2
    opacity: enabledChip ? 1 : 0.45
    color: active ? activeBackground : (ThemeProvider.theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.05))
    Behavior on color { ColorAnimation { duration: 200 } }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: chip.active && !chip.iconOnly ? "check" : chip.icon
            size: 14
            color: chip.foreground
        }
        Text {
            visible: !chip.iconOnly
            anchors.verticalCenter: parent.verticalCenter
            text: chip.label
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.labelMedium
            color: chip.foreground
        }
    }
    ToolTipArea { anchors.fill: parent; text: chip.tooltip }
    TapHandler {
        enabled: chip.enabledChip
        onTapped: chip.tapped()
    }
    KeyTap {
        enabled: chip.enabledChip
        onActivated: chip.tapped()
    }
}
