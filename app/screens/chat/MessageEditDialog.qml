import QtQuick
import QtQuick.Controls
import Parvel.App

// "Edit Message": rewrites a message. "Save" keeps the rest of the chat;
// "Save & Regenerate" (user messages only) sends the chat again from it. In
// group chats an "@" before the caret offers the participants' names.
ChatDialogFrame {
    id: dialog
    property string messageId: ""
    property alias participants: rules.participants
    signal saved(string messageId, string text, bool andRegenerate)
    readonly property var t: AppLocalizations.texts

    function edit(id, content, isUser) {
        messageId = id
        rules.originalText = content
        rules.isUser = isUser
        field.text = content
        open()
        field.cursorPosition = field.length
        field.forceActiveFocus()
    }
    function finish(andRegenerate) {
        const text = rules.textToSave(field.text, andRegenerate)
        if (text.length > 0) dialog.saved(dialog.messageId, text, andRegenerate)
        dialog.close()
    }

    MessageEditModel { id: rules }

    title: t.editMessage ?? ""
    icon: rules.isUser ? "person" : "smart_toy"
    maxWidth: 560

    Rectangle {
        id: suggestions
        visible: rules.suggestions.length > 0
        width: parent.width
        height: Math.min(150, suggestionColumn.implicitHeight + 8)
        radius: 12
        color: ThemeProvider.theme.surfaceContainerHigh
        Flickable {
            anchors.fill: parent
            anchors.margins: 4
            clip: true
            contentHeight: suggestionColumn.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: suggestionColumn
                width: parent.width
                Repeater {
                    model: rules.suggestions
                    delegate: Item {
                        required property var modelData
                        width: suggestionColumn.width
                        height: 36
                        Row {
                            x: 8
                            spacing: 10
                            anchors.verticalCenter: parent.verticalCenter
                            Rectangle {
                                width: 24; height: 24; radius: 12
                                color: modelData.color
                                Text {
                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    text: modelData.initial
                                    font.pixelSize: ThemeProvider.theme.labelSmall - 1
                                    font.bold: true
                                    color: modelData.initialColor
                                }
                            }
                            Text {
                                textFormat: Text.PlainText
                                text: modelData.name
                                font.family: ThemeProvider.theme.fontFamily
                                font.pixelSize: ThemeProvider.theme.bodyMedium
                                color: ThemeProvider.theme.onSurface
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        TapHandler {
                            onTapped: {
                                const done = rules.completeMention(field.text, field.cursorPosition, modelData.name)
                                field.text = done.text
                                field.cursorPosition = done.caret
                                field.forceActiveFocus()
                            }
                        }
                    }
                }
            }
        }
    }

    ScrollView {
        width: parent.width
        height: Math.min(Math.max(field.implicitHeight, 84), 320)
        TextArea {
            id: field
            objectName: "editField"
            wrapMode: TextEdit.Wrap
            placeholderText: dialog.t.editMessageHint ?? ""
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyLarge
            color: ThemeProvider.theme.onSurface
            placeholderTextColor: ThemeProvider.theme.onSurfaceVariant
            padding: 12
            background: Rectangle {
                radius: 12
                color: "transparent"
                border.width: field.activeFocus ? 2 : 1
                border.color: field.activeFocus ? ThemeProvider.theme.primary : ThemeProvider.theme.outline
            }
            onTextChanged: rules.textEdited(text, cursorPosition)
            onCursorPositionChanged: rules.textEdited(text, cursorPosition)
        }
    }

    actions: [
        ChatButton {
            objectName: "editSave"
            kind: "tonal"
            text: dialog.t.save ?? ""
            onClicked: dialog.finish(false)
        },
        ChatButton {
            objectName: "editSaveAndRegenerate"
            visible: rules.isUser
            icon: "refresh"
            text: dialog.t.saveAndRegenerate ?? ""
            onClicked: dialog.finish(true)
        },
        ChatButton { text: dialog.t.cancel ?? ""; onClicked: dialog.close() }
    ]
}
