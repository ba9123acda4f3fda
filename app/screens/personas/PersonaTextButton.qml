import QtQuick
import Parvel.App

// A pill-shaped text button of the persona screens, with an optional icon.
Rectangle {
    id: button
    property string text: ""
    property string icon: ""
    property bool checked: false
    signal clicked()
    implicitWidth: row.implicitWidth + 28
    implicitHeight: 34
    radius: height / 2
    color: checked ? Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.18)
                   : hover.hovered ? Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                             ThemeProvider.theme.onSurface.b, 0.08) : "transparent"
    border.width: 1
    border.color: checked ? ThemeProvider.theme.primary : ThemeProvider.theme.outlineVariant
    opacity: enabled ? 1 : 0.4
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        AppIcon {
            visible: button.icon.length > 0
            anchors.verticalCenter: parent.verticalCenter
            name: button.icon
            size: 16
            color: button.checked ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurfaceVariant
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
            font.weight: Font.DemiBold
            color: button.checked ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurface
        }
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: button.clicked() }
    KeyTap { onActivated: button.clicked() }
}
