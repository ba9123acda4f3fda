import QtQuick
import QtQuick.Controls
import Parvel.App

// The persona's preferred model, in two steps over the editor: where it chats
// (LM Studio, this computer, the local servers, then the cloud providers),
// then a model of that place with the current choice marked. Cancel, Escape
// or a tap outside changes nothing.
Popup {
    id: sheet
    property PersonaEditorModel editor: null
    objectName: "personaModelPickerSheet"
    function openPicker() {
        picker.start()
        open()
    }

    PersonaModelPicker {
        id: picker
        editor: sheet.editor
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(460, (parent ? parent.width : 480) - 32)
    height: Math.min(implicitContentHeight + topPadding + bottomPadding, (parent ? parent.height : 640) - 48)
    x: ((parent ? parent.width : width) - width) / 2
    y: ((parent ? parent.height : height) - height) / 2
    padding: 18
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 16
        color: ThemeProvider.theme.surfaceContainerHigh
        border.width: 1
        border.color: ThemeProvider.theme.outlineVariant
    }

    component SheetText: Text {
        width: parent ? parent.width : 0
        wrapMode: Text.Wrap
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
        color: ThemeProvider.theme.onSurfaceVariant
    }

    contentItem: Column {
        spacing: 10
        Row {
            width: parent.width
            spacing: 6
            PersonaIconButton {
                objectName: "personaModelPickerBack"
                visible: picker.step === PersonaModelPicker.Models
                anchors.verticalCenter: parent.verticalCenter
                icon: "arrow_back"
                tooltip: AppLocalizations.texts.backTooltip ?? ""
                onClicked: picker.back()
            }
            Column {
                width: parent.width - (picker.step === PersonaModelPicker.Models ? 42 : 0)
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "personaModelPickerTitle"
                    width: parent.width
                    text: picker.title
                    elide: Text.ElideRight
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleSmall
                    font.bold: true
                    color: ThemeProvider.theme.onSurface
                }
                SheetText { visible: picker.subtitle.length > 0; text: picker.subtitle }
            }
        }
        Flickable {
            id: body
            width: parent.width
            height: Math.min(contentHeight, (sheet.parent ? sheet.parent.height : 640) - 230)
            contentHeight: lists.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: lists
                width: body.width
                spacing: 4
                // Step 1: the places, the cloud providers under their own heading.
                Repeater {
                    model: picker.step === PersonaModelPicker.Providers ? picker.providerRows : []
                    delegate: Column {
                        required property var modelData
                        required property int index
                        width: lists.width
                        spacing: 4
                        Column {
                            visible: modelData.cloud && (index === 0 || !picker.providerRows[index - 1].cloud)
                            width: parent.width
                            spacing: 6
                            Rectangle { width: parent.width; height: 1; color: ThemeProvider.theme.outlineVariant }
                            PersonaSectionLabel { text: AppLocalizations.current.text("personaCloudProvidersSection") }
                        }
                        GlassSettingsRow {
                            objectName: "personaModelPickerPlace"
                            width: parent.width
                            icon: modelData.icon
                            title: modelData.title
                            subtitle: modelData.subtitle
                            chevron: true
                            onClicked: picker.choose(modelData.key)
                        }
                    }
                }
                Column {
                    visible: picker.step === PersonaModelPicker.Providers && !picker.providerRows.some(r => r.cloud)
                    width: lists.width
                    spacing: 6
                    Rectangle { width: parent.width; height: 1; color: ThemeProvider.theme.outlineVariant }
                    PersonaSectionLabel { text: AppLocalizations.current.text("personaCloudProvidersSection") }
                    SheetText { objectName: "personaModelPickerNoCloud"; text: picker.noCloudLine }
                }
                // Step 2: the place's models, the persona's own marked.
                Item {
                    visible: picker.step === PersonaModelPicker.Models && picker.loading
                    width: lists.width
                    height: 80
                    BusyIndicator { objectName: "personaModelPickerLoading"; anchors.centerIn: parent; running: parent.visible }
                }
                SheetText {
                    objectName: "personaModelPickerError"
                    visible: picker.errorText.length > 0
                    text: picker.errorText
                    color: ThemeProvider.theme.error
                }
                SheetText {
                    objectName: "personaModelPickerEmpty"
                    visible: picker.emptyText.length > 0
                    text: picker.emptyText
                }
                Repeater {
                    model: picker.step === PersonaModelPicker.Models ? picker.modelRows : []
                    delegate: PersonaChoiceRow {
                        required property var modelData
                        required property int index
                        objectName: "personaModelPickerModel"
                        width: lists.width
                        title: modelData.title
                        subtitle: modelData.subtitle
                        checked: modelData.selected
                        onClicked: if (picker.pick(index)) sheet.close()
                    }
                }
            }
        }
        PersonaTextButton {
            objectName: "personaModelPickerCancel"
            anchors.right: parent.right
            text: AppLocalizations.current.text("cancel")
            onClicked: sheet.close()
        }
    }
}
