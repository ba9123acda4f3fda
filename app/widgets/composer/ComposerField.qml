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
        onTextChanged: {
            if (root.state && root.state.text !== text) root.state.text = text
            if (root.state) root.state.caretMoved(text, cursorPosition)
        }
        onCursorPositionChanged: if (root.state) root.state.caretMoved(text, cursorPosition)
        // Tab and Shift+Tab move the focus on, as in every other field;
        // Ctrl+Tab types a tab.
        activeFocusOnTab: true
        Keys.onPressed: function(event) {
            if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                event.accepted = true
                if (event.modifiers & Qt.ControlModifier) {
                    if (event.key === Qt.Key_Tab && !area.readOnly) {
                        area.remove(area.selectionStart, area.selectionEnd)
                        area.insert(area.cursorPosition, "\t")
                    }
                    return
                }
                const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
                const next = area.nextItemInFocusChain(forward)
                if (next && next !== area) next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                return
            }
            if (!root.state) return
            if (event.matches(StandardKey.Paste)) {
                event.accepted = root.state.pasteAt(area.selectionStart, area.selectionEnd)
                return
            }
            event.accepted = root.state.handleKey(event.key, event.modifiers, event.isAutoRepeat)
        }
    }

    // Group chats: the members matching the "@word" before the caret.
    Popup {
        id: mentions
        objectName: "mentionSuggestions"
        readonly property var rows: root.state ? root.state.mentionSuggestions : []
        visible: rows.length > 0 && area.activeFocus
        y: -height - 4
        width: Math.min(320, root.width)
        height: Math.min(200, mentionColumn.implicitHeight + 8)
        padding: 4
        closePolicy: Popup.NoAutoClose
        background: Rectangle {
            radius: 12
            color: ThemeProvider.theme.surfaceContainerHigh
            border.color: ThemeProvider.theme.outlineVariant
        }
        Flickable {
            anchors.fill: parent
            contentHeight: mentionColumn.implicitHeight
            clip: true
            Column {
                id: mentionColumn
                width: parent.width
                Repeater {
                    model: mentions.rows
                    delegate: ItemDelegate {
                        required property var modelData
                        width: mentionColumn.width
                        height: 40
                        onClicked: root.state.completeMention(area.text, area.cursorPosition, modelData.name)
                        contentItem: Row {
                            spacing: 8
                            Rectangle {
                                width: 32; height: 32; radius: 16
                                anchors.verticalCenter: parent.verticalCenter
                                color: modelData.color !== undefined
                                       ? Qt.rgba(((modelData.color >> 16) & 255) / 255, ((modelData.color >> 8) & 255) / 255,
                                                 (modelData.color & 255) / 255, 0.25)
                                       : ThemeProvider.theme.primaryContainer
                                Text {
                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    text: modelData.initial
                                    font.bold: true
                                    font.family: ThemeProvider.theme.fontFamily
                                    font.pixelSize: ThemeProvider.theme.bodyMedium
                                    color: modelData.color !== undefined
                                           ? Qt.rgba(((modelData.color >> 16) & 255) / 255, ((modelData.color >> 8) & 255) / 255,
                                                     (modelData.color & 255) / 255, 1)
                                           : ThemeProvider.theme.primary
                                }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                Text {
                                    textFormat: Text.PlainText
                                    text: modelData.name
                                    font.weight: Font.DemiBold
                                    font.family: ThemeProvider.theme.fontFamily
                                    font.pixelSize: ThemeProvider.theme.bodyMedium
                                    color: ThemeProvider.theme.onSurface
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    text: modelData.modelId
                                    font.pixelSize: ThemeProvider.theme.bodySmall
                                    color: ThemeProvider.theme.onSurfaceVariant
                                    elide: Text.ElideRight
                                    width: mentions.width - 60
                                }
                            }
                        }
                    }
                }
            }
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
