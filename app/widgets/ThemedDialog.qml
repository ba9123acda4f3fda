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

    // Enter that no field takes accepts: the dialog's OK (or Save, Yes, Open,
    // Apply) button, or the footer's button in the accepting role.
    function submit() {
        for (const which of [Dialog.Ok, Dialog.Save, Dialog.Yes, Dialog.Open, Dialog.Apply]) {
            const b = dialog.standardButton(which)
            if (b && b.visible && b.enabled) {
                b.clicked()
                return
            }
        }
        const buttons = footer && footer.contentChildren ? footer.contentChildren : []
        for (let i = 0; i < buttons.length; ++i) {
            const b = buttons[i]
            if (b.visible && b.enabled && b.DialogButtonBox.buttonRole === DialogButtonBox.AcceptRole) {
                b.clicked()
                return
            }
        }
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
