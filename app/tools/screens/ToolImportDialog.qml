import QtQuick
import QtQuick.Controls
import Parvel.App

// "Import mcp.json": pasted or clipboard text parsed into servers to pick;
// HTTP servers become ephemeral MCPs, local ones integrated MCPs. The state
// lives in McpImportModel; nothing is stored before Import.
ToolDialogFrame {
    id: dialog
    objectName: "toolImportDialog"
    property ToolSettingsModel model: null
    readonly property McpImportModel importModel: parsing
    maxWidth: windowWidth * 0.9
    minWidth: Math.min(400, windowWidth * 0.9)
    title: text("importMcpJson")

    function text(key) { return AppLocalizations.current.text(key) }
    function openNow() {
        parsing.reset()
        field.text = ""
        dialog.open()
    }

    McpImportModel {
        id: parsing
        onTextReplaced: function(text) {
            field.text = text
            field.cursorPosition = field.length
        }
    }

    ToolNoteBox {
        width: dialog.bodyWidth
        icon: "info_outline"
        heading: dialog.text("pasteMcpJsonContent")
        text: dialog.text("mcpJsonLocation")
    }
    ToolOutlineButton {
        objectName: "pasteClipboardButton"
        width: dialog.bodyWidth
        icon: "content_paste"
        text: dialog.text("pasteFromClipboard")
        onClicked: parsing.pasteFromClipboard()
    }
    Text {
        text: dialog.text("mcpJsonContentLabel")
        color: ThemeProvider.theme.onSurfaceVariant
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.labelMedium
    }
    ScrollView {
        width: dialog.bodyWidth
        height: Math.min(Math.max(field.implicitHeight, 80), 8 * 18 + 16)
        TextArea {
            id: field
            objectName: "mcpJsonField"
            wrapMode: TextArea.NoWrap
            font.family: "monospace"
            font.pixelSize: ThemeProvider.theme.labelMedium
            color: ThemeProvider.theme.onSurface
            placeholderTextColor: Qt.rgba(ThemeProvider.theme.onSurfaceVariant.r, ThemeProvider.theme.onSurfaceVariant.g,
                                          ThemeProvider.theme.onSurfaceVariant.b, 0.6)
            background: Rectangle {
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: parsing.error.length > 0 ? ThemeProvider.theme.error : ThemeProvider.theme.outline
            }
            placeholderText: "{\n  \"mcpServers\": {\n    \"server-name\": {\n      ...\n    }\n  }\n}"
            onTextChanged: parsing.text = text
        }
    }
    Text {
        objectName: "mcpJsonError"
        width: dialog.bodyWidth
        wrapMode: Text.Wrap
        text: parsing.error.length > 0 ? parsing.error : dialog.text("mcpJsonContentHelper")
        color: parsing.error.length > 0 ? ThemeProvider.theme.error : ThemeProvider.theme.onSurfaceVariant
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.labelSmall
    }
    ToolOutlineButton {
        objectName: "parseJsonButton"
        width: dialog.bodyWidth
        icon: "search"
        text: dialog.text("parseJson")
        onClicked: parsing.parse()
    }
    Rectangle {
        visible: parsing.parsed
        width: dialog.bodyWidth
        height: 1
        color: ThemeProvider.theme.outlineVariant
    }
    Text {
        visible: parsing.parsed
        text: parsing.foundText
        color: ThemeProvider.theme.onSurface
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
        font.bold: true
    }
    ListView {
        objectName: "parsedServers"
        visible: parsing.parsed
        width: dialog.bodyWidth
        height: Math.min(contentHeight, 320)
        clip: true
        spacing: 6
        model: parsing
        delegate: ToolImportRow {
            width: ListView.view.width
            warningText: parsing.plainHttpWarningText
            onToggled: function(row, value) { parsing.setSelected(row, value) }
        }
    }
    ToolNoteBox {
        visible: parsing.parsed && parsing.hasRemote
        width: dialog.bodyWidth
        icon: "cloud"
        text: dialog.text("httpServersImportNote")
    }
    ToolNoteBox {
        visible: parsing.parsed && parsing.hasLocal
        width: dialog.bodyWidth
        icon: "integration_instructions"
        text: dialog.text("localMcpsImportNote")
    }
    buttons: [
        ToolOutlineButton {
            outlined: false
            text: dialog.text("cancel")
            onClicked: dialog.close()
        },
        ToolOutlineButton {
            objectName: "importSelectedButton"
            visible: parsing.parsed && parsing.selectedCount > 0
            filled: true
            text: parsing.importText
            onClicked: {
                const message = dialog.model.importSelected(parsing)
                dialog.close()
                GlassToast.show("check", message, ThemeProvider.theme.primary)
                dialog.model.checkUncheckedServers()
            }
        }
    ]
}
