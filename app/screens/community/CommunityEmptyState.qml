import QtQuick
import Parvel.App

// Centred icon, title and text of an empty list (or its error).
Column {
    id: empty
    property string icon: "lightbulb"
    property string title: ""
    property string text: ""
    property bool error: false
    spacing: 8
    width: Math.min(420, parent ? parent.width - 48 : 420)
    AppIcon { visible: empty.icon.length > 0; anchors.horizontalCenter: parent.horizontalCenter; name: empty.icon; size: 64; color: ThemeProvider.theme.onSurfaceVariant; opacity: 0.6 }
    Text { visible: empty.title.length > 0; width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: empty.title; color: ThemeProvider.theme.onSurface; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.titleMedium; font.weight: Font.Bold }
    Text { visible: empty.text.length > 0; width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: empty.text; color: empty.error ? ThemeProvider.theme.error : ThemeProvider.theme.onSurfaceVariant; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodyMedium }
}
