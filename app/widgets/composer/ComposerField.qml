import QtQuick
import QtQuick.Controls
import Parvel.App

// The composer's text field: it reports every edit to the composer's state,
// shows the text the state puts in (paste, prompts, the clear after a send),
// and leaves Enter and paste to the state's rules.
ScrollView {
    id: root
    property ComposerModel state: null
    property int minLines: 1
    property int maxLines: 8
    property real fontSize: ThemeProvider.theme.bodyLarge
    readonly property alias field: area
    readonly property real lineHeight: fontMetrics.height

    implicitHeight: Math.min(maxLines * lineHeight, Math.max(minLines * lineHeight, area.implicitHeight)) + 4
    clip: true

    FontMetrics { id: fontMetrics; font: area.font }

    TextArea {
        id: area
        objectName: "composerField"
        placeholderText: AppLocalizations.texts.typeMessageHint ?? "Type a message..."
        placeholderTextColor: ThemeProvider.theme.onSurfaceVariant
        wrapMode: TextArea.Wrap
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: root.fontSize
        color: ThemeProvider.theme.onSurface
        background: null
        padding: 2
        // While the images of a send are read the draft stays as it was sent.
        readOnly: root.state !== null && root.state.preparing
        onTextChanged: if (root.state && root.state.text !== text) root.state.text = text
        Keys.onPressed: function(event) {
            if (!root.state) return
            if (event.matches(StandardKey.Paste)) {
                event.accepted = root.state.pasteAt(area.selectionStart, area.selectionEnd)
                return
            }
            event.accepted = root.state.handleKey(event.key, event.modifiers, event.isAutoRepeat)
        }
    }

    Connections {
        target: root.state
        function onTextReplaced(text, cursor) {
            area.text = text
            area.cursorPosition = Math.min(cursor, area.length)
            if (text.length > 0) area.forceActiveFocus()
        }
        function onFocusReleased() { area.focus = false }
        function onFocusRequested() { area.forceActiveFocus() }
    }
}
