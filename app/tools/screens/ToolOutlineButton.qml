import QtQuick
import QtQuick.Controls
import Parvel.App

// The page's outlined button (or, with `outlined` false, a text button) in the
// theme's primary colour, readable on light and dark cards alike.
Item {
    id: button
    property string text: ""
    property string icon: ""
    property bool outlined: true
    // The dialog's main action: filled with the primary colour.
    property bool filled: false
    signal clicked()
    implicitWidth: row.implicitWidth + 28
    implicitHeight: 38

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: button.filled ? ThemeProvider.theme.primary
                             : Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g,
                                       ThemeProvider.theme.primary.b, area.pressed ? 0.16 : area.containsMouse ? 0.08 : 0)
        opacity: button.filled && area.pressed ? 0.85 : 1
        border.width: button.outlined && !button.filled ? 1 : 0
        border.color: Qt.rgba(ThemeProvider.theme.outline.r, ThemeProvider.theme.outline.g, ThemeProvider.theme.outline.b, 0.7)
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        AppIcon {
            visible: button.icon.length > 0
            anchors.verticalCenter: parent.verticalCenter
            name: button.icon
            size: 18
            color: button.filled ? ThemeProvider.theme.onPrimary : ThemeProvider.theme.primary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            color: button.filled ? ThemeProvider.theme.onPrimary : ThemeProvider.theme.primary
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.labelLarge
            font.weight: Font.DemiBold
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
    KeyTap {
        onActivated: button.clicked()
    }
}
