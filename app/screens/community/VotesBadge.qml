import QtQuick
import Parvel.App

// The votes left: a ballot icon and the number, dimmed at none.
Rectangle {
    id: badge
    property int remaining: 5
    property var onCanvas: undefined
    readonly property color ink: (onCanvas === false && !ThemeProvider.theme.dark) ? ThemeProvider.theme.onSurface : "white"
    radius: height / 2
    color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.35)
    implicitWidth: row.implicitWidth + 20
    implicitHeight: 34
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        opacity: badge.remaining < 1 ? 0.5 : 1
        AppIcon { name: "how_to_vote"; size: 18; color: badge.ink; anchors.verticalCenter: parent.verticalCenter }
        Text {
            objectName: "votesLeftText"
            anchors.verticalCenter: parent.verticalCenter
            text: badge.remaining + " " + AppLocalizations.current.text("votesLeft")
            color: badge.ink
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.labelLarge
            font.weight: Font.DemiBold
        }
    }
}
