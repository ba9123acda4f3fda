import QtQuick
import QtQuick.Controls
import Parvel.App

// A text field of the lock screen's dark page: white text on a faint surface.
TextField {
    id: field
    property string label: ""
    width: 300
    color: "white"
    placeholderText: label
    placeholderTextColor: Qt.rgba(1, 1, 1, 0.55)
    selectionColor: ThemeProvider.theme.primary
    selectedTextColor: "white"
    font.family: ThemeProvider.theme.fontFamily
    font.pixelSize: ThemeProvider.theme.bodyMedium + 1
    leftPadding: 14
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10
    background: Rectangle {
        radius: 12
        color: Qt.rgba(1, 1, 1, 0.08)
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? ThemeProvider.theme.primary : Qt.rgba(1, 1, 1, 0.28)
    }
}
