import QtQuick
import Parvel.App

// Selectable monospace text in a box: a tool step's arguments or raw result.
Rectangle {
    id: box
    property string text: ""
    height: code.implicitHeight + 24
    radius: 8
    color: Qt.rgba(ThemeProvider.theme.surfaceContainerHigh.r, ThemeProvider.theme.surfaceContainerHigh.g,
                   ThemeProvider.theme.surfaceContainerHigh.b, 0.5)
    border.color: Qt.rgba(ThemeProvider.theme.outline.r, ThemeProvider.theme.outline.g, ThemeProvider.theme.outline.b, 0.1)
    TextEdit {
        id: code
        x: 12
        y: 12
        width: box.width - 24
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.WrapAnywhere
        text: box.text
        font.family: "monospace"
        font.pixelSize: ThemeProvider.theme.bodySmall
        color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.85)
    }
}
