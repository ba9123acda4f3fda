import QtQuick
import Parvel.App

// "ComfyUI details" under a message whose pictures ComfyUI made: opens the
// sheet with the request's values and its stored information.
Item {
    id: button
    property string info: ""
    property color tint: ThemeProvider.theme.onSurface
    signal opened(string info)

    implicitWidth: row.implicitWidth + 8
    implicitHeight: row.implicitHeight + 8

    Row {
        id: row
        x: 4
        y: 4
        spacing: 0
        AppIcon {
            name: "account_tree"
            size: 14
            color: Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.7)
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { width: 6; height: 1 }
        Text {
            text: AppLocalizations.texts.comfyUiDetails ?? ""
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
            font.weight: Font.Medium
            color: Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.75)
            anchors.verticalCenter: parent.verticalCenter
        }
        Item { width: 2; height: 1 }
        AppIcon {
            name: "chevron_right"
            size: 16
            color: Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.5)
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    TapHandler { onTapped: button.opened(button.info) }
    KeyTap { onActivated: button.opened(button.info) }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
