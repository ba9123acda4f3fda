import QtQuick
import QtQuick.Controls
import Parvel.App

// "Web Search Configuration": the number of results and the SearXNG address.
// Both are stored only by Save; Reset removes the stored address only.
ToolDialogFrame {
    id: dialog
    objectName: "toolSearchConfigDialog"
    property ToolSettingsModel model: null
    property int count: 5
    maxWidth: 520
    minWidth: 400
    title: text("webSearchConfig")

    function text(key) { return AppLocalizations.current.text(key) }
    function openNow() {
        dialog.count = dialog.model.searchResultsCount
        urlField.text = dialog.model.searxngUrl
        dialog.open()
    }

    ToolNoteBox {
        width: dialog.bodyWidth
        heading: dialog.text("howWebSearchWorks")
        text: dialog.text("howWebSearchWorksSteps")
    }
    Row {
        width: dialog.bodyWidth
        spacing: 8
        AppIcon { anchors.verticalCenter: parent.verticalCenter; name: "format_list_numbered"; size: 20; color: ThemeProvider.theme.primary }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: dialog.text("searchResultsLabel")
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
        }
        Text {
            objectName: "searchResultsValue"
            anchors.verticalCenter: parent.verticalCenter
            text: dialog.count
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            font.bold: true
        }
        Slider {
            objectName: "searchResultsSlider"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - x
            from: 2
            to: 10
            stepSize: 1
            snapMode: Slider.SnapAlways
            value: dialog.count
            onMoved: dialog.count = Math.round(value)
        }
    }
    Text {
        text: dialog.text("searxngUrlOptional")
        color: ThemeProvider.theme.onSurface
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.labelMedium
        font.bold: true
    }
    ToolTextField {
        id: urlField
        objectName: "searxngUrlField"
        width: dialog.bodyWidth
        label: dialog.text("searxngUrlLabel")
        placeholderText: dialog.text("searxngUrlHint")
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
    }
    ToolNoteBox {
        width: dialog.bodyWidth
        icon: "info_outline"
        tint: ThemeProvider.theme.tertiaryContainer
        borderColor: ThemeProvider.theme.tertiary
        text: "SearXNG uses the V0 (stateless) API. For best results with small models, consider installing an MCP web search plugin in LM Studio instead (uses V1 stateful API)."
    }
    ToolNoteBox {
        width: dialog.bodyWidth
        tint: ThemeProvider.theme.surfaceContainerHighest
        heading: dialog.text("quickSetupDocker")
        monospace: true
        text: "docker run -d -p 8888:8080 searxng/searxng"
        textSize: ThemeProvider.theme.labelSmall - 1
    }
    buttons: [
        ToolOutlineButton {
            objectName: "searchConfigReset"
            outlined: false
            text: dialog.text("reset")
            onClicked: {
                dialog.model.resetSearxngUrl()
                dialog.close()
            }
        },
        ToolOutlineButton {
            outlined: false
            text: dialog.text("cancel")
            onClicked: dialog.close()
        },
        ToolOutlineButton {
            objectName: "searchConfigSave"
            filled: true
            text: dialog.text("save")
            onClicked: {
                dialog.model.saveSearchConfig(urlField.text, dialog.count)
                dialog.close()
            }
        }
    ]
}
