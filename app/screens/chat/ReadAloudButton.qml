import QtQuick
import Parvel.App

// Reads a reply aloud; a second tap while it prepares or speaks stops all speech.
Item {
    id: button
    property ChatProvider chatProvider: null
    property SettingsProvider settingsProvider: null
    property string messageId: ""
    property color tint: ThemeProvider.theme.onSurface
    property real iconSize: 14
    readonly property int speechState: model.state
    // Starts reading, or stops while preparing or speaking (the full-width bar's menu).
    function toggle() { model.toggle() }

    width: iconSize + 8
    height: iconSize + 8

    ReadAloudButtonModel {
        id: model
        chatProvider: button.chatProvider
        settingsProvider: button.settingsProvider
        messageId: button.messageId
        onSpeechFailed: function(message) { GlassToast.show("volume_off", message, ThemeProvider.theme.error) }
    }

    readonly property color busyColor: AppPalette.materialOrange

    AppIcon {
        id: glyph
        anchors.centerIn: parent
        name: model.state === ReadAloudButtonModel.Preparing ? "hourglass_empty" : model.state === ReadAloudButtonModel.Speaking ? "stop_circle" : "volume_up"
        size: button.iconSize
        color: model.state === ReadAloudButtonModel.Idle ? Qt.rgba(button.tint.r, button.tint.g, button.tint.b, hover.hovered ? 0.95 : 0.7)
                                      : button.busyColor
        Behavior on name {
            SequentialAnimation {
                NumberAnimation { target: glyph; property: "opacity"; to: 0; duration: 100 }
                PropertyAction { target: glyph; property: "name" }
                NumberAnimation { target: glyph; property: "opacity"; to: 1; duration: 100 }
            }
        }
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: model.toggle() }
    KeyTap { onActivated: model.toggle() }
    ToolTipArea { text: model.state === ReadAloudButtonModel.Idle ? AppLocalizations.texts.readAloud : AppLocalizations.texts.readAloudStop }
}
