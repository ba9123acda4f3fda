import QtQuick
import Parvel.App

// The small label that marks a feature as beta.
Rectangle {
    readonly property bool dark: ThemeProvider.theme.dark
    radius: 4
    color: Qt.rgba(0x7C / 255, 0x4D / 255, 1, 0.16)
    implicitWidth: label.implicitWidth + 10
    implicitHeight: label.implicitHeight + 2
    Text {
        id: label
        anchors.centerIn: parent
        text: AppLocalizations.texts.betaBadge ?? "BETA"
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.labelSmall - 2
        font.weight: Font.Bold
        font.letterSpacing: 0.5
        lineHeight: 1.2
        color: parent.dark ? AppPalette.violetLight : AppPalette.violet
    }
}
