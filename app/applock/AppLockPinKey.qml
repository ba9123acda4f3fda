import QtQuick
import Parvel.App

// One round key of the PIN pad: a digit or an icon.
Rectangle {
    id: key
    property string label: ""
    property string icon: ""
    property bool dark: true
    // An empty cell that keeps its place in the grid.
    property bool blank: false
    signal tapped()

    property color ink: ThemeProvider.theme.onSurface
    width: 72; height: 72; radius: 36
    opacity: blank ? 0 : (enabled ? 1 : 0.45)
    color: area.pressed ? Qt.rgba(ink.r, ink.g, ink.b, 0.16)
                        : (dark ? Qt.rgba(ThemeProvider.theme.surfaceContainerHighest.r,
                                          ThemeProvider.theme.surfaceContainerHighest.g,
                                          ThemeProvider.theme.surfaceContainerHighest.b, 0.38)
                                : Qt.rgba(ThemeProvider.theme.surfaceContainerLowest.r,
                                          ThemeProvider.theme.surfaceContainerLowest.g,
                                          ThemeProvider.theme.surfaceContainerLowest.b, 0.72))
    border.width: 1
    border.color: Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g,
                          ThemeProvider.theme.outlineVariant.b, dark ? 0.35 : 0.5)

    Text {
        anchors.centerIn: parent
        visible: key.label.length > 0
        text: key.label
        color: key.ink
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.headlineSmall
        font.weight: Font.DemiBold
    }
    AppIcon {
        anchors.centerIn: parent
        visible: key.icon.length > 0
        name: key.icon
        size: 22
        color: key.ink
    }
    MouseArea {
        id: area
        anchors.fill: parent
        enabled: key.enabled && !key.blank
        onClicked: key.tapped()
    }
    KeyTap {
        enabled: key.enabled && !key.blank
        onActivated: key.tapped()
    }
}
