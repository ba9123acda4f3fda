import QtQuick
import Parvel.App

// The surface of a dialog or sheet: the theme's dialog colour with a faint
// outline, so it stands apart from the page in either theme.
Rectangle {
    radius: 24
    color: ThemeProvider.theme.dialogBackground
    border.width: 1
    border.color: Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g,
                          ThemeProvider.theme.outlineVariant.b, 0.6)
}
