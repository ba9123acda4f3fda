import QtQuick
import QtQuick.Controls
import Parvel.App

// The board's dialogs and sheets: raised in the theme's dialog colour with a
// faint outline, so they stand apart from the page in either theme, and the
// fields, menus and switches inside drawn in the theme's colours rather than
// the style's light defaults.
Popup {
    id: sheet
    modal: true
    padding: 20
    background: DialogSurface {}
    palette.window: ThemeProvider.theme.dialogBackground
    palette.windowText: ThemeProvider.theme.onSurface
    palette.base: ThemeProvider.theme.surfaceContainerHigh
    palette.alternateBase: ThemeProvider.theme.surfaceContainer
    palette.text: ThemeProvider.theme.onSurface
    // Dimmer than typed text, so a hint never reads as a value.
    palette.placeholderText: Qt.rgba(ThemeProvider.theme.onSurfaceVariant.r, ThemeProvider.theme.onSurfaceVariant.g,
                                     ThemeProvider.theme.onSurfaceVariant.b, 0.6)
    palette.button: ThemeProvider.theme.surfaceContainerHighest
    palette.buttonText: ThemeProvider.theme.onSurface
    palette.highlight: ThemeProvider.theme.primary
    palette.highlightedText: ThemeProvider.theme.onPrimary
    palette.mid: ThemeProvider.theme.outlineVariant
    palette.dark: ThemeProvider.theme.outline
}
