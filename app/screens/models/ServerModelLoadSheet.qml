import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// "Load this model?" / "Switch models?": whether the models already running
// stay, then the load. Closing without a choice does nothing.
Popup {
    id: sheet
    property ServerModelManagementModel manager: null
    property var request: ({ modelId: "", title: "", text: "", choices: [] })
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(480, (parent ? parent.width : 480) - 32)
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    background: Rectangle { radius: 24; color: ThemeProvider.theme.surface }

    function ask(modelId) {
        if (!manager) return
        const request = manager.loadSheetFor(modelId)
        if (request.modelId === undefined) return
        sheet.request = request
        open()
    }

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 10
        Text {
            text: sheet.request.title
            font.bold: true
            font.pixelSize: ThemeProvider.theme.titleMedium
            color: ThemeProvider.theme.onSurface
        }
        Text {
            font: ThemeProvider.theme.font
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: sheet.request.text
            color: ThemeProvider.theme.onSurfaceVariant
        }
        Repeater {
            model: sheet.request.choices
            delegate: ItemDelegate {
                required property var modelData
                Layout.fillWidth: true
                highlighted: modelData.highlighted
                contentItem: Column {
                    spacing: 2
                    Text {
                        text: modelData.title
                        font.bold: true
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodyMedium
                        color: ThemeProvider.theme.onSurface
                    }
                    Text {
                        text: modelData.subtitle
                        font.pixelSize: ThemeProvider.theme.bodySmall
                        color: ThemeProvider.theme.onSurfaceVariant
                    }
                }
                onClicked: {
                    const modelId = sheet.request.modelId
                    sheet.close()
                    if (sheet.manager) sheet.manager.runLoadChoice(modelId, modelData.id)
                }
            }
        }
        Button {
            Layout.alignment: Qt.AlignRight
            flat: true
            text: AppLocalizations.current.text("cancel")
            onClicked: sheet.close()
        }
    }
}
