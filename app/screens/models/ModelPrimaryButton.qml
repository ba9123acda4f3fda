import QtQuick
import QtQuick.Controls
import Parvel.App

// The floating primary button of a model page: an icon and a bold label on a
// pill in the theme's primary colour.
Button {
    id: button
    property string iconName: ""
    property string label: ""
    highlighted: true
    leftPadding: 20
    rightPadding: 22
    topPadding: 12
    bottomPadding: 12
    contentItem: Row {
        spacing: 8
        AppIcon {
            visible: button.iconName !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: button.iconName
            size: 18
            color: ThemeProvider.theme.onPrimary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            font.bold: true
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            color: ThemeProvider.theme.onPrimary
        }
    }
    background: Rectangle {
        radius: height / 2
        color: ThemeProvider.theme.primary
    }
}
