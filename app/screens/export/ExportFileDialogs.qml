import QtQuick
import QtQuick.Dialogs
import Parvel.App

// The file dialogs a FileDialogBridge asks for: where to save an exported file,
// and which LM Studio exports to import. Created only while shown.
Item {
    id: dialogs
    property FileDialogBridge bridge: null
    property string suggestedName: ""

    Connections {
        target: dialogs.bridge
        function onSaveRequested(suggestedName, mimeType) {
            dialogs.suggestedName = suggestedName
            saveLoader.active = true
            if (!FileDialogSupport.open(saveLoader.item)) {
                saveLoader.active = false
                dialogs.bridge.fail(FileDialogSupport.unavailableReason())
            }
        }
        function onOpenRequested() {
            openLoader.active = true
            if (!FileDialogSupport.open(openLoader.item)) {
                openLoader.active = false
                dialogs.bridge.fail(FileDialogSupport.unavailableReason())
            }
        }
    }
    Loader {
        id: saveLoader
        active: false
        sourceComponent: FileDialog {
            fileMode: FileDialog.SaveFile
            acceptLabel: AppLocalizations.current.text("save")
            currentFolder: dialogs.bridge.documentsFolder()
            selectedFile: dialogs.bridge.suggestedDestination(dialogs.suggestedName)
            onAccepted: { dialogs.bridge.acceptSave(selectedFile); saveLoader.active = false }
            onRejected: { dialogs.bridge.cancel(); saveLoader.active = false }
        }
    }
    Loader {
        id: openLoader
        active: false
        sourceComponent: FileDialog {
            fileMode: FileDialog.OpenFiles
            nameFilters: ["LM Studio exports (*.md *.zip)"]
            onAccepted: { dialogs.bridge.acceptOpen(selectedFiles); openLoader.active = false }
            onRejected: { dialogs.bridge.cancel(); openLoader.active = false }
        }
    }
}
