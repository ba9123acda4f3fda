import QtQuick
import QtQuick.Controls
import Parvel.App

// The persona section's child: "Saved"/"Custom", then the persona grid (four
// columns, up to three rows before it scrolls) or the custom prompt field.
Column {
    id: picker
    property chatSettingsView view
    property QtObject dialogModel: null
    readonly property var t: AppLocalizations.texts
    readonly property bool active: picker.view.overrideSystemPrompt
    readonly property bool saved: picker.view.systemPromptMode === "saved"
    readonly property var personas: picker.view.personas

    width: parent ? parent.width : 300
    spacing: 10

    Row {
        spacing: 8
        Repeater {
            model: [{ id: "saved", icon: "bookmark", label: picker.t.saved ?? "" },
                    { id: "custom", icon: "edit", label: picker.t.custom ?? "" }]
            delegate: ChatButton {
                required property var modelData
                icon: modelData.icon
                text: modelData.label
                kind: picker.view.systemPromptMode === modelData.id ? "filled" : "outlined"
                enabled: picker.active
                onClicked: if (picker.dialogModel) picker.dialogModel.setSystemPromptMode(modelData.id)
            }
        }
    }
    TextArea {
        visible: !picker.saved
        width: parent.width
        text: picker.view.promptText
        placeholderText: picker.t.enterCustomPromptHint ?? ""
        wrapMode: TextEdit.Wrap
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall + 1
        onTextChanged: if (picker.dialogModel && text !== picker.view.promptText) picker.dialogModel.setPromptText(text)
    }
    Text {
        visible: picker.saved && picker.personas.length === 0
        width: parent.width
        text: picker.t.noSavedPromptsInfo ?? ""
        wrapMode: Text.Wrap
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall + 1
        color: ThemeProvider.theme.onSurfaceVariant
    }
    GridView {
        id: grid
        visible: picker.saved && picker.personas.length > 0
        width: parent.width
        height: picker.view.personaRows * 96
        cellWidth: width / 4
        cellHeight: 96
        clip: true
        interactive: picker.view.personaScrolls
        boundsBehavior: Flickable.StopAtBounds
        model: picker.personas
        delegate: Item {
            id: tile
            required property var modelData
            width: grid.cellWidth
            height: grid.cellHeight
            Rectangle {
                id: ring
                anchors.horizontalCenter: parent.horizontalCenter
                y: 6
                width: 52; height: 52; radius: 26
                color: "transparent"
                border.width: tile.modelData.selected ? 2 : 0
                border.color: ThemeProvider.theme.primary
                Behavior on border.width { NumberAnimation { duration: 160 } }
                Rectangle {
                    anchors.centerIn: parent
                    width: 44; height: 44; radius: 22
                    clip: true
                    color: "transparent"
                    Rectangle {
                        anchors.fill: parent
                        radius: 22
                        opacity: 0.3
                        color: tile.modelData.color.length > 0 ? tile.modelData.color : ThemeProvider.theme.primary
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        visible: tile.modelData.avatar.length === 0
                        text: tile.modelData.initial
                        font.pixelSize: ThemeProvider.theme.bodyLarge + 2
                        font.weight: Font.Bold
                        color: ThemeProvider.theme.onSurface
                    }
                    Image {
                        anchors.fill: parent
                        visible: tile.modelData.avatar.length > 0
                        source: tile.modelData.avatar
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        // Not kept in the process's picture cache, which outlives the window.
                        cache: false
                    }
                }
            }
            Text {
                textFormat: Text.PlainText
                anchors.top: ring.bottom
                anchors.topMargin: 4
                width: parent.width - 8
                x: 4
                horizontalAlignment: Text.AlignHCenter
                text: tile.modelData.name
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                font.weight: tile.modelData.selected ? Font.Bold : Font.Normal
                color: ThemeProvider.theme.onSurface
            }
            TapHandler {
                enabled: picker.active
                onTapped: if (picker.dialogModel) picker.dialogModel.selectPersona(tile.modelData.id)
            }
        }
    }
    Text {
        textFormat: Text.PlainText
        visible: picker.saved && picker.view.selectedPersonaContent.length > 0
        width: parent.width
        text: picker.view.selectedPersonaContent
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
        color: ThemeProvider.theme.onSurfaceVariant
    }
}
