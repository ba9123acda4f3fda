import QtQuick
import QtQuick.Controls
import Parvel.App

// Creates or edits a folder: a name and either a colour (palette, or a custom
// one from the hue/saturation/lightness picker) or a cover image. It stores
// nothing: `saved` hands the name and colour text to the caller.
ChatDialogFrame {
    id: dialog
    signal saved(string folderId, string name, string colorText)
    maxWidth: 400
    title: folderState.createMode ? "Create Folder" : "Edit Folder"

    FolderDialogModel {
        id: folderState
        onSaved: function(folderId, name, colorText) { dialog.saved(folderId, name, colorText) }
    }
    function openFor(folderId, name, colorText) {
        folderState.begin(folderId, name, colorText)
        nameField.text = name
        open()
        nameField.forceActiveFocus()
    }
    function save() { if (folderState.save()) close() }

    Text {
        width: parent.width
        text: "Name it and pick a color or cover image."
        wrapMode: Text.Wrap
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
        color: ThemeProvider.theme.onSurfaceVariant
    }
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 88; height: 88; radius: 24
        color: folderState.previewColor
        clip: true
        Image {
            anchors.fill: parent
            visible: folderState.imageMode && folderState.coverImageUrl.length > 0
            source: visible ? folderState.coverImageUrl : ""
            fillMode: Image.PreserveAspectCrop
        }
        AppIcon {
            anchors.centerIn: parent
            visible: !(folderState.imageMode && folderState.coverImageUrl.length > 0)
            name: "folder"; size: 40; color: "white"
        }
    }
    TextField {
        id: nameField
        width: parent.width
        placeholderText: "Folder name"
        color: ThemeProvider.theme.onSurface
        onTextEdited: folderState.name = text
        onAccepted: dialog.save()
    }
    Row {
        spacing: 8
        anchors.horizontalCenter: parent.horizontalCenter
        Repeater {
            model: [{ image: false, label: "Color", icon: "palette" }, { image: true, label: "Image", icon: "image" }]
            delegate: ChatButton {
                required property var modelData
                text: modelData.label
                icon: modelData.icon
                kind: folderState.imageMode === modelData.image ? "filled" : "outlined"
                onClicked: folderState.imageMode = modelData.image
            }
        }
    }
    Flow {
        width: parent.width
        spacing: 10
        visible: !folderState.imageMode
        Repeater {
            model: folderState.allColors
            delegate: Rectangle {
                id: dot
                required property string modelData
                readonly property bool selected: modelData.toUpperCase() === folderState.selectedColor.toUpperCase()
                width: 42; height: 42; radius: 21
                color: /^#[0-9A-Fa-f]{6}$/.test(modelData) ? modelData : AppPalette.indigo
                border.width: selected ? 2.5 : 1
                border.color: selected ? ThemeProvider.theme.onSurface : Qt.rgba(1, 1, 1, 0.35)
                Behavior on border.width { NumberAnimation { duration: 160 } }
                AppIcon {
                    anchors.centerIn: parent
                    visible: dot.selected
                    name: "check"; size: 20
                    color: (0.2126 * dot.color.r + 0.7152 * dot.color.g + 0.0722 * dot.color.b) > 0.55 ? Qt.rgba(0, 0, 0, 0.87) : "white"
                }
                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: folderState.selectColor(dot.modelData) }
                KeyTap { onActivated: folderState.selectColor(dot.modelData) }
            }
        }
        Rectangle {
            width: 42; height: 42; radius: 21
            color: "transparent"
            border.width: 1.5
            border.color: ThemeProvider.theme.outline
            AppIcon { anchors.centerIn: parent; name: "add"; size: 20; color: ThemeProvider.theme.onSurface }
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: picker.openWith(folderState.pickerStart()) }
            KeyTap { onActivated: picker.openWith(folderState.pickerStart()) }
        }
    }
    Column {
        width: parent.width
        spacing: 8
        visible: folderState.imageMode
        Rectangle {
            width: parent.width
            height: 64
            radius: 14
            color: ThemeProvider.theme.dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.04)
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 10
                spacing: 12
                Rectangle {
                    width: 44; height: 44; radius: 10
                    color: ThemeProvider.theme.surfaceContainerHigh
                    clip: true
                    Image { anchors.fill: parent; source: folderState.coverImageUrl; fillMode: Image.PreserveAspectCrop; visible: folderState.coverImageUrl.length > 0 }
                    AppIcon { anchors.centerIn: parent; name: "add_photo_alternate"; size: 22; visible: folderState.coverImageUrl.length === 0; color: ThemeProvider.theme.onSurfaceVariant }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        text: folderState.coverImageUrl.length > 0 ? "Change cover image" : "Choose cover image"
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodyMedium
                        font.weight: Font.DemiBold
                        color: ThemeProvider.theme.onSurface
                    }
                    Text {
                        text: "Used instead of a folder color"
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodySmall
                        color: ThemeProvider.theme.onSurfaceVariant
                    }
                }
            }
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: imagePicker.open() }
            KeyTap { onActivated: imagePicker.open() }
        }
        ChatButton {
            visible: folderState.coverImagePath.length > 0
            text: "Remove image"
            icon: "delete"
            onClicked: folderState.removeImage()
        }
    }

    actions: [
        ChatButton {
            kind: "filled"
            width: 140
            text: folderState.createMode ? "Create" : "Save"
            onClicked: dialog.save()
        },
        ChatButton {
            text: "Cancel"
            onClicked: dialog.close()
        }
    ]

    AppFileDialog {
        id: imagePicker
        title: "Choose cover image"
        nameFilters: ["Images (*.png *.jpg *.jpeg *.webp *.gif)"]
        onAccepted: folderState.pickImageFile(selectedFile)
    }
    FolderColorPicker {
        id: picker
        parent: dialog.parent
        onPicked: function(color) { folderState.pickCustomColor(color) }
    }
}
