import QtQuick
import Parvel.App

// A dialog's body text, shown as plain text.
Text {
    width: parent ? parent.width : implicitWidth
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
    font.family: ThemeProvider.theme.fontFamily
    font.pixelSize: ThemeProvider.theme.bodyMedium
    color: ThemeProvider.theme.onSurfaceVariant
}
