import QtQuick
import Parvel.App

// The floating panel of the chat header: rounded glass card with a light border.
Rectangle {
    readonly property bool dark: ThemeProvider.theme.dark
    radius: 22
    color: dark ? Qt.rgba(0.10, 0.11, 0.15, 1) : Qt.rgba(1, 1, 1, 1)
    border.width: 1
    border.color: dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.08)
    implicitHeight: childrenRect.height + 8
}
