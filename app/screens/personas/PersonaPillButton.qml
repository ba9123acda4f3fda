import QtQuick
import QtQuick.Controls
import Parvel.App

// A full pill button of the persona screens: "filled" (primary), "tonal"
// (a light wash of the primary) or "outlined"; it may show a spinner instead
// of its text while `busy`.
Rectangle {
    id: button
    property string text: ""
    property string icon: ""
    property string variant: "filled"
    property bool busy: false
    signal clicked()
    readonly property color primary: ThemeProvider.theme.primary
    readonly property color foreground: variant === "filled" ? ThemeProvider.theme.onPrimary
                                        : variant === "tonal" ? "white" : primary
    implicitWidth: content.implicitWidth + 40
    implicitHeight: 48
    radius: height / 2
    color: variant === "filled" ? primary
         : variant === "tonal" ? Qt.rgba(primary.r, primary.g, primary.b, hover.hovered ? 0.34 : 0.26)
         : (hover.hovered ? Qt.rgba(primary.r, primary.g, primary.b, 0.08) : "transparent")
    border.width: variant === "outlined" ? 1 : 0
    border.color: ThemeProvider.theme.outline
    opacity: enabled ? (variant === "filled" && hover.hovered ? 0.92 : 1) : 0.45
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8
        visible: !button.busy
        AppIcon {
            visible: button.icon.length > 0
            anchors.verticalCenter: parent.verticalCenter
            name: button.icon
            size: 18
            color: button.foreground
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            color: button.foreground
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.labelLarge
            font.weight: Font.DemiBold
        }
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: button.busy
        running: visible
        width: 22; height: 22
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { enabled: button.enabled && !button.busy; onTapped: button.clicked() }
    KeyTap { enabled: button.enabled && !button.busy; onActivated: button.clicked() }
}
