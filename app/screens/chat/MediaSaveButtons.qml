import QtQuick
import Parvel.App

// Save and Share for one generated file: each asks where the copy goes (the
// file's name proposed) and says how it went. Cancelling says nothing.
Row {
    id: actions
    property string path: ""
    property color tint: "white"
    property real iconSize: 24
    spacing: 4

    function report(outcome) {
        const text = MediaGallery.outcomeMessage(outcome)
        if (text.length > 0 && actions.visible)
            GlassToast.show(outcome === "saved" ? "check" : "error", text,
                            outcome === "saved" ? ThemeProvider.theme.primary : ThemeProvider.theme.error)
    }
    function startSave(sharing) {
        if (!MediaGallery.fileExists(actions.path)) {
            report("failed")
            return
        }
        saveDialog.sharing = sharing
        saveDialog.currentFolder = MediaGallery.defaultFolder()
        saveDialog.selectedFile = MediaGallery.defaultFolder().toString() + "/" + MediaGallery.fileName(actions.path)
        saveDialog.open()
    }

    BubbleAction {
        objectName: "mediaSave"
        icon: "download"
        label: AppLocalizations.texts.save ?? ""
        size: actions.iconSize
        tint: actions.tint
        onActivated: actions.startSave(false)
    }
    BubbleAction {
        objectName: "mediaShare"
        icon: "share"
        label: "Share"
        size: actions.iconSize
        tint: actions.tint
        onActivated: actions.startSave(true)
    }

    AppFileDialog {
        id: saveDialog
        property bool sharing: false
        fileMode: AppFileDialog.SaveFile
        onAccepted: {
            if (sharing) {
                const ok = ShareHelpers.shareFileFromContext(actions, actions.path, selectedFile)
                actions.report(ok ? "saved" : "failed")
            } else {
                actions.report(MediaGallery.saveTo(actions.path, selectedFile))
            }
        }
    }
}
