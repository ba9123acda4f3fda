import QtQuick
import Parvel.App

// Title over description, the text part of every parameter row.
Column {
    id: rowText
    property string title: ""
    property string description: ""
    spacing: 2
    Text {
        width: rowText.width
        text: rowText.title
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
        font.bold: true
        color: ThemeProvider.theme.onSurface
        wrapMode: Text.Wrap
    }
    Text {
        width: rowText.width
        visible: text !== ""
        text: rowText.description
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
        color: ThemeProvider.theme.onSurfaceVariant
        wrapMode: Text.Wrap
    }
}
