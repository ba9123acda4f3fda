import QtQuick
import Parvel.App

// A flat text button of the lock's screens.
Text {
    id: button
    signal clicked()
    property bool muted: false
    color: muted ? Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                           ThemeProvider.theme.onSurface.b, 0.66)
                 : ThemeProvider.theme.primary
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
}
