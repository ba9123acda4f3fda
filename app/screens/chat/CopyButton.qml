import QtQuick
import Parvel.App

// Copies its text; a green check mark replaces the copy icon for two seconds.
// Every tap copies again and schedules its own reset: the first that falls
// due clears the mark.
Item {
    id: button
    objectName: "copyButton"
    property string text: ""
    property color tint: ThemeProvider.theme.onSurface
    property real size: 18
    readonly property bool copied: mark.copied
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
    CopyMark { id: mark }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler {
        onTapped: {
            button.copyRequested(button.text)
            mark.mark()
        }
    }
    KeyTap {
        onActivated: {
            button.copyRequested(button.text)
            mark.mark()
        }
    }
    ToolTipArea { text: AppLocalizations.texts.copy ?? "" }
}
