import QtQuick
import Parvel.App

// A small pill button of the chat's dialogs and banners: "filled", "tonal",
// "outlined" or "text"; `danger` colours it with the error colour.
Rectangle {
    id: button
    property string text: ""
    property string icon: ""
    property string kind: "text"
    property bool danger: false
    property bool enabled: true
    signal clicked()
    readonly property color accent: danger ? ThemeProvider.theme.error : ThemeProvider.theme.primary

    implicitHeight: 38
    implicitWidth: row.implicitWidth + 28
    radius: height / 2
    opacity: enabled ? 1 : 0.45
    color: kind === "filled" ? accent
         : kind === "tonal" ? Qt.rgba(accent.r, accent.g, accent.b, hover.hovered ? 0.24 : 0.16)
         : Qt.rgba(accent.r, accent.g, accent.b, hover.hovered ? 0.10 : 0)
    border.width: kind === "outlined" ? 1 : 0
    border.color: Qt.rgba(accent.r, accent.g, accent.b, 0.5)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        AppIcon {
            visible: button.icon.length > 0
            name: button.icon
            size: 16
            color: label.color
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: label
            text: button.text
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.labelLarge
            font.weight: Font.DemiBold
            color: button.kind === "filled" ? (button.danger ? ThemeProvider.theme.onError : ThemeProvider.theme.onPrimary)
                                            : button.accent
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { enabled: button.enabled; onTapped: button.clicked() }
    KeyTap {
        enabled: button.enabled
        radius: button.radius
        onActivated: button.clicked()
    }
}
