import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The questions of the on-device models screen: the memory warning, the
// delete confirmation and the import choice with its file and folder pickers.
Item {
    id: dialogs
    property LocalModelsScreenModel viewModel: null
    anchors.fill: parent

    function askRisky(title, text, continueLabel) {
        risky.title = title
        riskyText.text = text
        riskyContinue.text = continueLabel
        risky.open()
    }
    function askDelete(id) {
        const q = viewModel.deleteQuestion(id)
        if (!q.title) return
        confirmDelete.modelId = id
        confirmDelete.title = q.title
        deleteText.text = q.text
        confirmDelete.open()
    }
    function startImport() {
        if (viewModel.importing) return
        if (viewModel.mlxImportOffered) importChoice.open()
        else openGgufPicker()
    }
    // The import runs (and shows as running) once a file or folder was picked.
    function openGgufPicker() { ggufPicker.open() }
    function openMlxPicker() { mlxPicker.open() }

    ThemedDialog {
        id: risky
        modal: true
        anchors.centerIn: parent
        property bool answered: false
        onOpened: answered = false
        Text {
            font: ThemeProvider.theme.font
            id: riskyText
            width: 360
            wrapMode: Text.Wrap
            color: ThemeProvider.theme.onSurface
        }
        footer: DialogButtonBox {
            Button {
                text: AppLocalizations.current.text("cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                id: riskyContinue
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: { answered = true; dialogs.viewModel.answerRisky(true) }
        onClosed: if (!answered) dialogs.viewModel.answerRisky(false)
    }
    ThemedDialog {
        id: confirmDelete
        property string modelId: ""
        modal: true
        anchors.centerIn: parent
        Text {
            font: ThemeProvider.theme.font
            id: deleteText
            width: 360
            wrapMode: Text.Wrap
            color: ThemeProvider.theme.onSurface
        }
        footer: DialogButtonBox {
            Button {
                text: AppLocalizations.texts.cancel
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "localModelDeleteConfirm"
                text: AppLocalizations.texts.delete
                highlighted: true
                palette.highlight: ThemeProvider.theme.error
                palette.highlightedText: ThemeProvider.theme.onError
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: dialogs.viewModel.deleteModel(modelId)
    }
    Menu {
        id: importChoice
        anchors.centerIn: parent
        MenuItem {
            text: "Import GGUF file — Single .gguf model file"
            onTriggered: dialogs.openGgufPicker()
        }
        MenuItem {
            text: "Import MLX folder — Folder with config.json and *.safetensors (Apple Silicon)"
            onTriggered: dialogs.openMlxPicker()
        }
    }
    AppFileDialog {
        id: ggufPicker
        title: "Import model from Files"
        onAccepted: dialogs.viewModel.importGgufFile(selectedFile.toString())
    }
    AppFileDialog {
        fileMode: AppFileDialog.OpenFolder
        id: mlxPicker
        title: "Import MLX folder"
        onAccepted: dialogs.viewModel.importMlxFolder(selectedFolder.toString())
    }
}
