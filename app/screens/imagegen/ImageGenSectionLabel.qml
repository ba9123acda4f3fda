import QtQuick
import Parvel.App

// A bold section title, with an "About" button when `info` is set.
Row {
    id: sectionLabel
    property string text: ""
    property bool info: false
    signal infoRequested()
    spacing: 6
    Text {
        text: sectionLabel.text
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.titleSmall
        font.weight: Font.Bold
        color: ThemeProvider.theme.onSurface
        anchors.verticalCenter: parent.verticalCenter
    }
    BubbleAction {
        visible: sectionLabel.info
        icon: "info_outline"
        label: "About"
        size: 18
        tint: ThemeProvider.theme.onSurfaceVariant
        onActivated: sectionLabel.infoRequested()
        anchors.verticalCenter: parent.verticalCenter
    }
}
