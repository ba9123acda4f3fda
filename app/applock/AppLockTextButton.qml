import QtQuick
import Parvel.App

// A flat text button of the lock's screens.
Text {
    id: button
    signal clicked()
    property bool muted: false
    // On the sheets' dark page: white, muted or not.
    property bool onDarkSurface: false
    readonly property color ink: onDarkSurface ? "white" : ThemeProvider.theme.onSurface
    color: muted || onDarkSurface ? Qt.rgba(ink.r, ink.g, ink.b, muted ? 0.72 : 0.92) : ThemeProvider.theme.primary
    opacity: enabled ? 1 : 0.45
    font.family: ThemeProvider.theme.fontFamily
    font.pixelSize: ThemeProvider.theme.bodyMedium + 1
    font.weight: Font.DemiBold
    padding: 10
    MouseArea {
        anchors.fill: parent
        enabled: button.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
    KeyTap {
        enabled: button.enabled
        onActivated: button.clicked()
    }
}
