import QtQuick
import QtQuick.Controls
import Parvel.App

// The quick editor of the default prompt.
ThemedDialog {
    id: dialog
    signal saveRequested(string text)
    function openWith(text) { field.text = text; open() }
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 480, 520)
    modal: true
    title: AppLocalizations.current.text("defaultPrompt")
    ScrollView {
        implicitHeight: 180
        width: parent.width
        TextArea {
            id: field
            placeholderText: AppLocalizations.current.text("systemPromptEditorHint")
            wrapMode: TextArea.Wrap
        }
    }
    footer: DialogButtonBox {
        Button { text: AppLocalizations.current.text("cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        Button { text: AppLocalizations.current.text("save"); DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
    }
    onAccepted: saveRequested(field.text)
}
