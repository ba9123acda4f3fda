import QtQuick
import QtQuick.Controls
import Parvel.App

// A dialog in the app's own look: a rounded surface in the theme's dialog
// colour, room around its content, the title in the theme's type, and the
// button row on the surface rather than on a strip of the style's own.
Dialog {
    id: dialog
    modal: true
    padding: 20
    topPadding: title.length > 0 ? 12 : 20
    background: DialogSurface {}
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    header: Text {
        visible: dialog.title.length > 0
        text: dialog.title
        elide: Text.ElideRight
        padding: 20
        bottomPadding: 0
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.titleMedium
        font.weight: Font.Bold
        color: ThemeProvider.theme.onSurface
    }

    function fitFooter() {
        if (!footer || !("leftPadding" in footer)) return
        if (footer.background) footer.background.visible = false
        footer.leftPadding = 20
        footer.rightPadding = 20
        footer.bottomPadding = 16
        footer.topPadding = 0
    }
    onFooterChanged: fitFooter()
    Component.onCompleted: fitFooter()
}
