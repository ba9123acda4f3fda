import QtQuick
import QtQuick.Controls
import Parvel.App

// Adds or renames an integrated MCP by its name in LM Studio's mcp.json. The
// name is cleaned and checked in ToolSettingsModel.
ToolDialogFrame {
    id: dialog
    objectName: "toolIntegratedDialog"
    property ToolSettingsModel model: null
    property string existingName: ""
    readonly property bool editing: existingName.length > 0
    maxWidth: 420
    minWidth: 320
    title: text(editing ? "editIntegratedMcpTitle" : "addIntegratedMcpTitle")

    function text(key) { return AppLocalizations.current.text(key) }
    function openFor(name) {
        dialog.existingName = name
        nameField.text = name
        dialog.open()
        nameField.forceActiveFocus()
    }
    function save() {
        const result = dialog.model.saveIntegratedName(nameField.text, dialog.existingName)
        if (result.ok) dialog.close()
        GlassToast.show(result.ok ? "check" : "error", result.message,
                        result.ok ? ThemeProvider.theme.primary : ThemeProvider.theme.error)
    }

    Text {
        width: dialog.bodyWidth
        wrapMode: Text.Wrap
        text: dialog.text("addIntegratedMcpInfo")
        color: ThemeProvider.theme.onSurfaceVariant
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall + 1
    }
    ToolTextField {
        id: nameField
        objectName: "integratedNameField"
        width: dialog.bodyWidth
        label: dialog.text("mcpNameLabel")
        placeholderText: dialog.text("mcpNameHint")
        helper: dialog.text("mcpNameHelper")
        onAccepted: dialog.save()
    }
    buttons: [
        ToolOutlineButton {
            text: dialog.text("cancel")
            outlined: false
            onClicked: dialog.close()
        },
        ToolOutlineButton {
            objectName: "integratedSaveButton"
            text: dialog.text(dialog.editing ? "save" : "add")
            filled: true
            onClicked: dialog.save()
        }
    ]
}
