import QtQuick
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
            if (saveLoader.item) {
                saveLoader.item.open()
            } else {
                saveLoader.active = false
                dialogs.bridge.fail("")
            }
        }
        function onOpenRequested() {
            openLoader.active = true
            if (openLoader.item) {
                openLoader.item.open()
            } else {
                openLoader.active = false
                dialogs.bridge.fail("")
            }
        }
    }
    Loader {
        id: saveLoader
        active: false
        sourceComponent: AppFileDialog {
            fileMode: AppFileDialog.SaveFile
            currentFolder: dialogs.bridge.documentsFolder()
            selectedFile: dialogs.bridge.suggestedDestination(dialogs.suggestedName)
            // The dialog goes once its own handler has returned.
            onAccepted: { dialogs.bridge.acceptSave(selectedFile); Qt.callLater(() => saveLoader.active = false) }
            onRejected: { dialogs.bridge.cancel(); Qt.callLater(() => saveLoader.active = false) }
        }
    }
    Loader {
        id: openLoader
        active: false
        sourceComponent: AppFileDialog {
            fileMode: AppFileDialog.OpenFiles
            nameFilters: ["LM Studio exports (*.md *.zip)"]
            onAccepted: { dialogs.bridge.acceptOpen(selectedFiles); Qt.callLater(() => openLoader.active = false) }
            onRejected: { dialogs.bridge.cancel(); Qt.callLater(() => openLoader.active = false) }
        }
    }
}
