import QtQuick
import Parvel.App

// A one-line banner above the list: the chat engine's error or a message of
// the home screen, with a close button. Shown as plain text.
Rectangle {
    id: banner
    property string text: ""
    signal dismissed()
    visible: text.length > 0
    implicitHeight: visible ? label.implicitHeight + 20 : 0
    radius: 14
    readonly property color tone: ThemeProvider.theme.error
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.14)
    border.width: 1
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.4)

    AppIcon {
        id: icon
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        name: "error_outline"; size: 20
        color: banner.tone
    }
    Text {
        id: label
        anchors.left: icon.right
        anchors.leftMargin: 8
        anchors.right: close.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        text: banner.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
        color: ThemeProvider.theme.onSurface
    }
    AppIcon {
        id: close
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        name: "close"; size: 18
        color: ThemeProvider.theme.onSurfaceVariant
        MouseArea { anchors.fill: parent; anchors.margins: -8; cursorShape: Qt.PointingHandCursor; onClicked: banner.dismissed() }
        KeyTap { onActivated: banner.dismissed() }
    }
}
