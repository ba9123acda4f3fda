import QtQuick
import QtQuick.Controls
import Parvel.App

// The server's address with its Test button and the status of the last test.
GlassSettingsCard {
    id: card
    property ImageGenerationSettingsModel model: null
    readonly property var view: model ? model.view : ({})
    padding: 16

    Column {
        width: parent.width
        spacing: 8
        Column {
            visible: card.view.remoteActive === true
            width: parent.width
            spacing: 6
            Text { objectName: "imageGenTransport"; text: "Using " + card.view.transportLabel; font.weight: Font.Bold; font.pixelSize: ThemeProvider.theme.bodyMedium; font.family: ThemeProvider.theme.fontFamily; color: ThemeProvider.theme.onSurface }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Put the AUTOMATIC1111 or ComfyUI address in Parvel Connect (or Zudu Share with phone) on your computer, then click Test."
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
                color: ThemeProvider.theme.onSurfaceVariant
            }
        }
        Row {
            width: parent.width
            spacing: 8
            ImageGenTextField {
                visible: card.view.remoteActive !== true
                width: parent.width - testButton.width - statusIcon.width - 16
                model: card.model
                name: "serverUrl"
                label: AppLocalizations.current.text("serverUrl")
                hint: "http://192.168.1.50:7860"
                onSubmitted: if (card.model) card.model.startTest()
            }
            Item {
                id: statusIcon
                width: 24
                height: 24
                anchors.bottom: parent.bottom
                ImageGenSpinner { anchors.centerIn: parent; visible: card.model && card.model.testing; size: 20; color: ThemeProvider.theme.primary; value: -1 }
                AppIcon {
                    anchors.centerIn: parent
                    visible: card.model && !card.model.testing && card.model.statusKind !== ImageGenerationSettingsModel.Untested
                    name: card.model && card.model.statusKind === ImageGenerationSettingsModel.Ok ? "check_circle" : "error"
                    size: 20
                    color: card.model && card.model.statusKind === ImageGenerationSettingsModel.Ok ? AppPalette.success : ThemeProvider.theme.error
                }
            }
            Button {
                id: testButton
                objectName: "imageGenTest"
                anchors.bottom: parent.bottom
                enabled: card.model && !card.model.testing
                text: AppLocalizations.current.text("test")
                onClicked: card.model.startTest()
            }
        }
        Text {
            objectName: "imageGenStatus"
            visible: text.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: card.model ? card.model.statusText : ""
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: card.model && card.model.statusKind === ImageGenerationSettingsModel.Problem ? ThemeProvider.theme.error : ThemeProvider.theme.primary
        }
    }
}
