import QtQuick
import QtQuick.Controls
import Parvel.App

// The example MCP servers: each added at once by its button; the dialog stays
// open so several can be added in a row.
ToolDialogFrame {
    id: dialog
    objectName: "toolExamplesDialog"
    property ToolSettingsModel model: null
    maxWidth: 520
    minWidth: 400
    title: text("exampleMcpServers")

    function text(key) { return AppLocalizations.current.text(key) }

    ToolNoteBox {
        width: dialog.bodyWidth
        icon: "lightbulb"
        text: dialog.text("gitMcpInfo")
        textSize: ThemeProvider.theme.bodySmall
    }
    Repeater {
        model: dialog.model ? dialog.model.examples : []
        delegate: GlassSettingsCard {
            required property var modelData
            required property int index
            width: dialog.bodyWidth
            DesktopPreferenceRow {
                width: parent.width
                title: modelData.label
                subtitle: modelData.description
                ToolIconButton {
                    objectName: "addExample_" + index
                    icon: "add_circle_outline"
                    color: ThemeProvider.theme.primary
                    onClicked: {
                        const message = dialog.model.addExample(index)
                        if (message.length > 0) GlassToast.show("info", message)
                        dialog.model.checkUncheckedServers()
                    }
                }
            }
        }
    }
    ToolOutlineButton {
        objectName: "browseMoreExamples"
        outlined: false
        text: "↗  " + dialog.text("browseMoreGitMcp")
        onClicked: if (!dialog.model.openExamplesHome()) GlassToast.show("error", dialog.text("couldNotOpenLink"))
    }
    buttons: Button {
        text: dialog.text("close")
        onClicked: dialog.close()
    }
}
