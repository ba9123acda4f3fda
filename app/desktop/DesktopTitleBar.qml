import QtQuick
import Parvel.App

// The 52 px title area across the window; the leftmost 78 px stay empty for
// the window's own buttons. Toasts show in the middle of it.
Rectangle {
    id: bar
    readonly property bool dark: ThemeProvider.theme.dark
    height: 52
    color: dark ? AppPalette.shellDark : ThemeProvider.theme.surface
    // Toasts show in this strip, over nothing but the app's name.
    Binding {
        target: GlassToast
        property: "titleBarHeight"
        value: bar.visible ? bar.height : 0
    }
    Text {
        objectName: "titleBarName"
        anchors.centerIn: parent
        // A toast in the strip takes the name's place: its glass would let the name show through.
        visible: !GlassToast.visible
        text: "Parvel Zudu"
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.titleSmall
        font.weight: Font.DemiBold
        font.letterSpacing: 0.2
        color: bar.dark ? Qt.rgba(1, 1, 1, 0.88)
                        : Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.75)
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: bar.dark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(0, 0, 0, 0.06)
    }
}
