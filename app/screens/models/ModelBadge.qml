import QtQuick
import Parvel.App

// A card badge: a fully rounded label with its fill and a 1 px border, bold
// 10.5 px text with slightly wide letter spacing.
Rectangle {
    id: badge
    property string text: ""
    property string tone: "neutral"
    readonly property var palette: ModelBrowserColors.badge(badge.tone, ThemeProvider.theme.primary,
                                                            ThemeProvider.theme.dark)

    implicitWidth: label.implicitWidth + 14
    implicitHeight: 20
    radius: height / 2
    color: badge.palette.fill
    border.width: 1
    border.color: badge.palette.border

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        color: badge.palette.text
        font.pixelSize: ThemeProvider.theme.labelSmall
        font.bold: true
        font.letterSpacing: 0.3
    }
}
