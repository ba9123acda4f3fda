import QtQuick
import QtQuick.Controls
import Parvel.App

// Adds or edits one HTTP MCP server. The fields' rules (Bearer prefix, header
// lines, the plain-http warning) live in ToolSettingsModel; a refusal is said
// by a snack bar and the dialog keeps its text.
ToolDialogFrame {
    id: dialog
    objectName: "toolServerDialog"
    property ToolSettingsModel model: null
    property int index: -1
    readonly property bool editing: index >= 0
    readonly property bool warning: model ? model.plainHttpWarning(urlField.text, keyField.text, headersField.text) : false
    maxWidth: 500
    minWidth: 400
    title: text(editing ? "editMcpServer" : "addMcpServer")

    function text(key) { return AppLocalizations.current.text(key) }
    function openFor(serverIndex) {
        dialog.index = serverIndex
        const form = dialog.model.serverForm(serverIndex)
        labelField.text = form.label
        urlField.text = form.url
        keyField.text = form.key
        headersField.text = form.headers
        headersGroup.open = false
        dialog.open()
        labelField.forceActiveFocus()
    }
    function save() {
        const result = dialog.model.saveServer(dialog.index, labelField.text, urlField.text, keyField.text, headersField.text)
        if (result.ok) dialog.close()
        GlassToast.show(result.ok ? "check" : "error", result.message,
                        result.ok ? ThemeProvider.theme.primary : ThemeProvider.theme.error)
        // Checked at once, as the model server dialog checks its address: a
        // server that does not answer is said now, not only at the next chat.
        if (result.ok) dialog.model.checkServer(result.index)
    }

    ToolTextField {
        id: labelField
        objectName: "serverLabelField"
        width: dialog.bodyWidth
        label: dialog.text("serverLabelRequired")
        placeholderText: dialog.text("serverLabelHint")
        helper: dialog.text("serverLabelHelper")
    }
    ToolTextField {
        id: urlField
        objectName: "serverUrlField"
        width: dialog.bodyWidth
        label: dialog.text("serverUrlRequired")
        placeholderText: dialog.model ? dialog.model.exampleEndpointUrl : ""
        helper: dialog.text("serverUrlHelper")
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
    }
    ToolTextField {
        id: keyField
        objectName: "serverKeyField"
        width: dialog.bodyWidth
        label: dialog.text("authorizationOptional")
        placeholderText: dialog.text("authorizationHint")
        helper: dialog.text("authorizationHelper")
        echoMode: TextInput.Password
        passwordCharacter: "•"
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    }
    Column {
        id: headersGroup
        property bool open: false
        width: dialog.bodyWidth
        spacing: 6
        ToolOutlineButton {
            objectName: "headersToggle"
            outlined: false
            text: (headersGroup.open ? "▾  " : "▸  ") + dialog.text("additionalHeaders")
            onClicked: headersGroup.open = !headersGroup.open
        }
        TextArea {
            id: headersField
            objectName: "serverHeadersField"
            visible: headersGroup.open
            width: parent.width
            height: Math.min(implicitHeight, 3 * font.pixelSize * 1.5 + topPadding + bottomPadding)
            wrapMode: TextArea.NoWrap
            placeholderText: dialog.text("additionalHeadersHint")
            font.pixelSize: ThemeProvider.theme.bodyMedium
            color: ThemeProvider.theme.onSurface
            placeholderTextColor: Qt.rgba(ThemeProvider.theme.onSurfaceVariant.r, ThemeProvider.theme.onSurfaceVariant.g,
                                          ThemeProvider.theme.onSurfaceVariant.b, 0.6)
            background: Rectangle {
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: ThemeProvider.theme.outline
            }
        }
        Text {
            visible: headersGroup.open
            width: parent.width
            maximumLineCount: 2
            wrapMode: Text.Wrap
            text: dialog.text("additionalHeadersHelper")
            color: ThemeProvider.theme.onSurfaceVariant
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.labelSmall
        }
    }
    ToolNoteBox {
        objectName: "plainHttpWarning"
        visible: dialog.warning
        width: dialog.bodyWidth
        icon: "warning_amber"
        tint: ThemeProvider.theme.errorContainer
        text: dialog.model ? dialog.model.plainHttpWarningText : ""
    }
    ToolNoteBox {
        width: dialog.bodyWidth
        heading: "💡 Example: HuggingFace MCP"
        monospace: true
        text: dialog.model ? "URL: " + dialog.model.exampleEndpointUrl + "\nAPI Key: " + dialog.model.exampleTokenHint : ""
    }

    buttons: [
        ToolOutlineButton {
            text: dialog.text("cancel")
            outlined: false
            onClicked: dialog.close()
        },
        ToolOutlineButton {
            objectName: "serverSaveButton"
            text: dialog.text(dialog.editing ? "save" : "add")
            filled: true
            onClicked: dialog.save()
        }
    ]
}
