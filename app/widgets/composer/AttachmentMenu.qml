import QtQuick
import QtQuick.Controls
import Parvel.App

// The composer's attachment menu. The vision test is taken when it opens; a
// tap closes the menu first and then starts its action.
Popup {
    id: menu
    property bool vision: false
    // Taken when the menu opens: without a camera the tile says so.
    property bool camera: true
    signal photoLibrary()
    signal takePhoto()
    signal imageFiles()
    signal documents()
    signal transcribe()

    function openMenu(visionModel, hasCamera) { vision = visionModel; camera = hasCamera; open() }
    function run(action) { close(); action() }

    modal: true
    padding: 16
    width: Math.min(parent ? parent.width : 420, 440)
    background: Rectangle {
        radius: 20
        color: ThemeProvider.theme.dialogBackground
        border.color: ThemeProvider.theme.outlineVariant
    }
    contentItem: Column {
        spacing: 12
        Row {
            spacing: 8
            AppIcon { name: "attach_file"; size: 20; color: ThemeProvider.theme.onSurface }
            Text {
                text: AppLocalizations.texts.attachFile ?? "Attach File"
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleMedium
                font.bold: true
                color: ThemeProvider.theme.onSurface
            }
        }
        Row {
            id: grid
            spacing: 8
            width: menu.availableWidth
            readonly property real tileWidth: (width - 16) / 3
            AttachGridTile {
                width: grid.tileWidth
                icon: "photo_library"
                label: AppLocalizations.texts.photoLibrary ?? "Photo Library"
                enabledTile: menu.vision
                onTapped: menu.run(menu.photoLibrary)
            }
            AttachGridTile {
                width: grid.tileWidth
                icon: "photo_camera"
                objectName: "takePhotoTile"
                label: menu.camera ? (AppLocalizations.texts.takePhoto ?? "Take Photo") : (AppLocalizations.texts.noCameraShort ?? "")
                enabledTile: menu.vision
                onTapped: menu.run(menu.takePhoto)
            }
            AttachGridTile {
                width: grid.tileWidth
                icon: "folder_open"
                label: AppLocalizations.texts.imageFromFiles ?? "Image from Files"
                enabledTile: menu.vision
                onTapped: menu.run(menu.imageFiles)
            }
        }
        Text {
            visible: !menu.vision
            width: menu.availableWidth
            horizontalAlignment: Text.AlignHCenter
            text: AppLocalizations.texts.requiresVisionModel ?? "Requires a vision-capable model"
            font.pixelSize: ThemeProvider.theme.labelSmall
            color: ThemeProvider.theme.onSurfaceVariant
        }
        AttachWideTile {
            width: menu.availableWidth
            icon: "description"
            title: AppLocalizations.texts.attachDocuments ?? "Documents"
            subtitle: AppLocalizations.texts.attachDocumentsSubtitle
                      ?? "PDF, Markdown, Excel (.xlsx), CSV, text, code, and more"
            onTapped: menu.run(menu.documents)
        }
        AttachWideTile {
            width: menu.availableWidth
            icon: "graphic_eq"
            title: AppLocalizations.texts.transcribeAudio ?? "Transcribe audio"
            subtitle: AppLocalizations.texts.transcribeAudioSubtitle ?? "Upload audio and ask AI about the transcript"
            onTapped: menu.run(menu.transcribe)
        }
    }
}
