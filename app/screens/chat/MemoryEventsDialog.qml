import QtQuick
import Parvel.App

// "Memory updates": the changes the memory tools made while a reply was
// written, each with an Undo. The list is taken on opening and read again
// after every undo.
ChatDialogFrame {
    id: dialog
    property ChatProvider chatProvider: null
    property color tint: ThemeProvider.theme.primary
    readonly property var t: AppLocalizations.texts

    function show(messageId, colour) {
        tint = colour
        memory.open(messageId)
        open()
    }

    title: t.memoryUpdates ?? ""
    icon: "psychology"

    MemoryEventsDialogModel {
        id: memory
        chatProvider: dialog.chatProvider
    }

    Text {
        objectName: "memoryAllUndone"
        visible: memory.events.length === 0
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: dialog.t.memoryAllChangesUndone ?? ""
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
        color: ThemeProvider.theme.onSurfaceVariant
    }
    Column {
        width: parent.width
        visible: memory.events.length > 0
        Repeater {
            model: memory.events
            Column {
                id: entry
                required property var modelData
                required property int index
                width: parent.width
                Rectangle {
                    visible: entry.index > 0
                    width: parent.width
                    height: 1
                    color: ThemeProvider.theme.outlineVariant
                }
                Item {
                    width: parent.width
                    height: Math.max(40, texts.implicitHeight + 12)
                    AppIcon {
                        id: kind
                        name: entry.modelData.icon
                        size: 20
                        color: dialog.tint
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Column {
                        id: texts
                        anchors.left: kind.right
                        anchors.leftMargin: 12
                        anchors.right: undoButton.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            width: parent.width
                            text: entry.modelData.content
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodySmall + 1
                            color: ThemeProvider.theme.onSurface
                        }
                        Text {
                            width: parent.width
                            text: entry.modelData.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.labelSmall
                            color: ThemeProvider.theme.onSurfaceVariant
                        }
                    }
                    ChatButton {
                        id: undoButton
                        objectName: "memoryUndo_" + entry.index
                        text: dialog.t.undo ?? ""
                        enabled: !memory.busy
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: memory.undo(entry.index)
                    }
                }
            }
        }
    }
    actions: [
        ChatButton { kind: "filled"; text: dialog.t.done ?? ""; onClicked: dialog.close() }
    ]
}
