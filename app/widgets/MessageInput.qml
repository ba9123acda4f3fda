import QtQuick
import QtQuick.Controls
import Parvel.App

// The composer, narrowed to what the chat screen needs until the full composer
// (attachments, tools, context meter) arrives: a growing text field, Enter
// sends, Shift+Enter breaks the line, and the button sends or stops.
Rectangle {
    id: input
    property bool generating: false
    property string placeholder: AppLocalizations.texts.messageInputHint ?? ""
    signal sendRequested(string text)
    signal stopRequested()
    readonly property bool dark: ThemeProvider.theme.dark
    readonly property bool canSend: field.text.trim().length > 0 && !generating

    function setText(text) { field.text = text; field.cursorPosition = text.length; field.forceActiveFocus() }
    function focusField() { field.forceActiveFocus() }
    function submit() {
        if (!canSend) return
        var text = field.text.trim()
        field.text = ""
        input.sendRequested(text)
    }

    implicitHeight: Math.min(220, Math.max(56, scroll.implicitHeight + 16))
    radius: 20
    color: dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.85)
    border.width: 1
    border.color: field.activeFocus ? Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.55)
                                    : (dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.10))

    ScrollView {
        id: scroll
        anchors.left: parent.left
        anchors.right: sendButton.left
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 14
        anchors.rightMargin: 8
        height: Math.min(parent.height - 8, implicitHeight)
        TextArea {
            id: field
            objectName: "composerField"
            placeholderText: input.placeholder
            placeholderTextColor: ThemeProvider.theme.onSurfaceVariant
            wrapMode: TextArea.Wrap
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyLarge
            color: ThemeProvider.theme.onSurface
            background: null
            Keys.onPressed: function(event) {
                if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !(event.modifiers & Qt.ShiftModifier)) {
                    event.accepted = true
                    input.submit()
                } else if (event.key === Qt.Key_Escape && input.generating) {
                    event.accepted = true
                    input.stopRequested()
                }
            }
        }
    }
    Rectangle {
        id: sendButton
        objectName: "composerSendButton"
        width: 40; height: 40; radius: 20
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        color: input.generating ? ThemeProvider.theme.error
             : input.canSend ? ThemeProvider.theme.primary
             : Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.12)
        AppIcon {
            anchors.centerIn: parent
            name: input.generating ? "stop" : "arrow_upward"
            size: 22
            color: input.generating ? ThemeProvider.theme.onError
                 : input.canSend ? ThemeProvider.theme.onPrimary : ThemeProvider.theme.onSurfaceVariant
        }
        TapHandler { onTapped: input.generating ? input.stopRequested() : input.submit() }
    }
}
