import QtQuick
import QtQuick.Controls
import Parvel.App

// A floating snack bar that stays until dismissed, with one action.
Rectangle {
    id: bar
    property string text: ""
    property string actionText: ""
    signal actionTriggered()
    visible: false
    function show(message, action) {
        bar.text = message
        bar.actionText = action
        bar.visible = true
    }
    width: Math.min(560, (parent ? parent.width : 560) - 32)
    implicitHeight: Math.max(52, message.implicitHeight + 24)
    radius: 14
    color: ThemeProvider.theme.inverseSurface
    Text {
        id: message
        x: 16
        width: actionButton.x - x - 8
        anchors.verticalCenter: parent.verticalCenter
        text: bar.text
        wrapMode: Text.Wrap
        color: ThemeProvider.theme.surface
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
    }
    Button {
        id: actionButton
        objectName: "voiceSnackAction"
        flat: true
        x: closeButton.x - width - 2
        anchors.verticalCenter: parent.verticalCenter
        text: bar.actionText
        onClicked: {
            bar.visible = false
            bar.actionTriggered()
        }
    }
    ToolButton {
        id: closeButton
        x: bar.width - width - 6
        anchors.verticalCenter: parent.verticalCenter
        width: 36; height: 36
        onClicked: bar.visible = false
        AppIcon { anchors.centerIn: parent; name: "close"; size: 18; color: ThemeProvider.theme.surface }
    }
}
