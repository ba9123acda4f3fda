import QtQuick
import Parvel.App

// A tinted box with an optional icon, a bold line and a text (the dialogs'
// information, note and warning boxes).
Rectangle {
    id: box
    property string icon: ""
    property string heading: ""
    property string text: ""
    property color tint: ThemeProvider.theme.primaryContainer
    property color borderColor: "transparent"
    property bool monospace: false
    property int textSize: ThemeProvider.theme.labelSmall
    width: parent ? parent.width : 320
    implicitHeight: content.implicitHeight + 20
    radius: 8
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.3)
    border.width: borderColor.a > 0 ? 1 : 0
    border.color: borderColor

    Row {
        id: content
        x: 10; y: 10
        width: parent.width - 20
        spacing: 8
        AppIcon {
            id: glyph
            visible: box.icon.length > 0
            name: box.icon
            size: 18
            color: ThemeProvider.theme.primary
        }
        Column {
            width: parent.width - (glyph.visible ? glyph.width + 8 : 0)
            spacing: 4
            Text {
                visible: box.heading.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: box.heading
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.labelMedium
                font.bold: true
            }
            TextEdit {
                visible: box.text.length > 0
                width: parent.width
                readOnly: true
                selectByMouse: box.monospace
                wrapMode: TextEdit.Wrap
                text: box.text
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: box.monospace ? "monospace" : ThemeProvider.theme.fontFamily
                font.pixelSize: box.textSize
            }
        }
    }
}
