import QtQuick
import Parvel.App

// The wizard sheet's text colours: white on a dark theme, black at 88 % on a
// light one; muted, fill and border are the same colour at lower opacities.
QtObject {
    readonly property bool light: !ThemeProvider.theme.dark
    readonly property color text: light ? Qt.rgba(0, 0, 0, 0.88) : "white"
    readonly property color muted: light ? Qt.rgba(0, 0, 0, 0.88 * 0.55) : Qt.rgba(1, 1, 1, 0.65)
    readonly property color fill: light ? Qt.rgba(0, 0, 0, 0.035) : Qt.rgba(1, 1, 1, 0.06)
    readonly property color strongFill: light ? Qt.rgba(0, 0, 0, 0.07) : Qt.rgba(1, 1, 1, 0.12)
    readonly property color border: light ? Qt.rgba(0, 0, 0, 0.08) : Qt.rgba(1, 1, 1, 0.10)
    readonly property color sheet: light ? AppPalette.wizardSheetLight : AppPalette.wizardSheetDark
    readonly property color green: AppPalette.mint
    readonly property color orange: AppPalette.coral
}
