import QtQuick
import Parvel.App

// A section's bold title with an optional smaller hint under it.
Column {
    id: section
    property string title: ""
    property string hint: ""
    spacing: 4
    Text {
        width: section.width
        text: section.title
        wrapMode: Text.Wrap
        color: ThemeProvider.theme.onSurface
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.titleSmall
        font.weight: Font.Bold
    }
    Text {
        visible: section.hint.length > 0
        width: section.width
        text: section.hint
        wrapMode: Text.Wrap
        color: ThemeProvider.theme.onSurfaceVariant
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
    }
}
