import QtQuick
import QtQuick.Controls
import Parvel.App

// The modal frame of the PIN sheets: a dark barrier at 46 % that closes the sheet
// when tapped, and an opaque blue-grey page holding the pad.
Popup {
    id: sheet
    default property alias page: holder.data
    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 440) : 440
    height: parent ? Math.min(parent.height, 720) : 720
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.46) }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 220 } }
    background: Rectangle {
        radius: 28
        color: ThemeProvider.theme.dark ? AppPalette.lockSheetDark : AppPalette.pageBackdropLight
    }
    contentItem: Item {
        id: holder
    }
}
