import QtQuick
import QtQuick.Controls
import Parvel.App

// One generated picture with how it was made: preview, chips, prompt, its
// chat, Save and Share, going to the chat, Delete, and the stored details.
Popup {
    id: page
    objectName: "generatedImageDetail"
    property GeneratedImageLibraryModel library: null
    property bool openedFromChat: false
    property int row: -1
    property var item: ({})
    signal deleteRequested(int row)
    signal showInChat(string messageId)
    // From the whole library: open the picture's chat over this page.
    signal openChatRequested(string conversationId, string messageId)

    function show(index) {
        row = index
        item = library ? library.detail(index) : ({})
        open()
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: ThemeProvider.theme.surface }

    GeneratedMediaViewer { id: viewer }

    Flickable {
        anchors.fill: parent
        contentHeight: body.implicitHeight + 48
        clip: true
        Column {
            id: body
            x: 16
            y: 12
            width: Math.min(720, parent.width - 32)
            spacing: 12
            Row {
                spacing: 8
                BubbleAction { objectName: "detailBack"; icon: "arrow_back"; label: AppLocalizations.current.text("close"); size: 24; onActivated: page.close() }
                Text { text: page.item.title ?? ""; font.pixelSize: ThemeProvider.theme.titleMedium; font.weight: Font.Bold; color: ThemeProvider.theme.onSurface; anchors.verticalCenter: parent.verticalCenter }
            }
            Rectangle {
                width: Math.min(body.width, 420)
                height: width
                radius: 16
                clip: true
                color: ThemeProvider.theme.surfaceContainerHigh
                Image {
                    anchors.fill: parent
                    visible: page.item.exists === true && page.item.video !== true
                    source: visible ? page.item.source : ""
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    cache: false
                    sourceSize.width: width
                    sourceSize.height: height
                }
                Column {
                    anchors.centerIn: parent
                    visible: page.item.exists !== true || page.item.video === true
                    spacing: 6
                    AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: page.item.exists === true ? "videocam" : "broken_image"; size: 40; color: ThemeProvider.theme.onSurfaceVariant }
                    Text { font: ThemeProvider.theme.font; text: AppLocalizations.current.text(page.item.exists === true ? "generatedImagesVideo" : "generatedImagesMissingFile"); color: ThemeProvider.theme.onSurfaceVariant }
                }
                TapHandler { enabled: page.item.exists === true; onTapped: viewer.show(page.item.path) }
                KeyTap { enabled: page.item.exists === true; onActivated: viewer.show(page.item.path) }
            }
            Flow {
                width: body.width
                spacing: 6
                Repeater {
                    model: page.item.chips ?? []
                    delegate: Rectangle {
                        required property string modelData
                        width: chip.implicitWidth + 16
                        height: chip.implicitHeight + 8
                        radius: 8
                        color: ThemeProvider.theme.surfaceContainerHigh
                        Text { id: chip; anchors.centerIn: parent; text: modelData; font.pixelSize: ThemeProvider.theme.bodySmall; color: ThemeProvider.theme.onSurface }
                    }
                }
            }
            GlassSettingsCard {
                width: body.width
                padding: 12
                Column {
                    width: parent.width
                    spacing: 4
                    Text { text: AppLocalizations.current.text("generatedImagesPrompt"); font.weight: Font.Bold; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodyMedium; color: ThemeProvider.theme.onSurface }
                    TextEdit { font: ThemeProvider.theme.font; width: parent.width; readOnly: true; selectByMouse: true; wrapMode: TextEdit.Wrap; textFormat: TextEdit.PlainText; text: page.item.prompt ?? ""; color: ThemeProvider.theme.onSurface }
                    Text { visible: (page.item.negativePrompt ?? "").length > 0; text: AppLocalizations.current.text("generatedImagesNegativePrompt"); font.weight: Font.Bold; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodyMedium; color: ThemeProvider.theme.onSurface }
                    TextEdit { font: ThemeProvider.theme.font; visible: (page.item.negativePrompt ?? "").length > 0; width: parent.width; readOnly: true; selectByMouse: true; wrapMode: TextEdit.Wrap; textFormat: TextEdit.PlainText; text: page.item.negativePrompt ?? ""; color: ThemeProvider.theme.onSurface }
                }
            }
            Text { font: ThemeProvider.theme.font; visible: (page.item.conversationTitle ?? "").length > 0; text: page.item.conversationTitle ?? ""; color: ThemeProvider.theme.onSurfaceVariant }
            MediaSaveButtons {
                objectName: "detailSaveShare"
                visible: page.item.exists === true
                path: page.item.path ?? ""
                tint: ThemeProvider.theme.primary
            }
            Button {
                objectName: "detailShowInChat"
                visible: page.openedFromChat && (page.item.messageId ?? "").length > 0
                text: AppLocalizations.current.text("generatedImagesShowInChat")
                onClicked: {
                    page.close()
                    page.showInChat(page.item.messageId)
                }
            }
            Button {
                objectName: "detailOpenChat"
                visible: !page.openedFromChat && (page.item.conversationId ?? "").length > 0
                text: AppLocalizations.current.text("generatedImagesOpenChat")
                onClicked: page.openChatRequested(page.item.conversationId, page.item.messageId ?? "")
            }
            Button {
                objectName: "detailDelete"
                highlighted: true
                palette.highlight: ThemeProvider.theme.error
                palette.highlightedText: ThemeProvider.theme.onError
                text: AppLocalizations.current.text("delete")
                onClicked: page.deleteRequested(page.row)
            }
            Column {
                visible: (page.item.details ?? "").length > 0
                width: body.width
                spacing: 4
                Text { text: AppLocalizations.current.text("generatedImagesDetails"); font.weight: Font.Bold; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodyMedium; color: ThemeProvider.theme.onSurface }
                TextEdit { objectName: "detailLines"; width: parent.width; readOnly: true; selectByMouse: true; wrapMode: TextEdit.WrapAnywhere; textFormat: TextEdit.PlainText; font.family: "monospace"; font.pixelSize: ThemeProvider.theme.bodySmall; text: page.item.details ?? ""; color: ThemeProvider.theme.onSurface }
            }
        }
    }
}
