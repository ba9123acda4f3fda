import QtQuick
import Parvel.App

// Copies its text; a green check mark replaces the copy icon for two seconds.
// Every tap copies again and starts the two seconds anew.
Item {
    id: button
    property string text: ""
    property color tint: ThemeProvider.theme.onSurface
    property real size: 18
    property bool copied: false
    signal copyRequested(string text)

    width: size + 8
    height: size + 8

    AppIcon {
        anchors.centerIn: parent
        name: "content_copy"
        size: button.size
        color: Qt.rgba(button.tint.r, button.tint.g, button.tint.b, hover.hovered ? 0.95 : 0.7)
        opacity: button.copied ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }
    AppIcon {
        anchors.centerIn: parent
        name: "check"
        size: button.size
        color: AppPalette.successBright
        opacity: button.copied ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }
    Timer {
        id: reset
        interval: 2000
        onTriggered: button.copied = false
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler {
        onTapped: {
            button.copyRequested(button.text)
            button.copied = true
            reset.restart()
        }
    }
    KeyTap {
        onActivated: {
            button.copyRequested(button.text)
            button.copied = true
            reset.restart()
        }
    }
    ToolTipArea { text: AppLocalizations.texts.copy ?? "" }
}
