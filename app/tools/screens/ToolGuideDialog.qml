import QtQuick
import QtQuick.Controls
import Parvel.App

// "How Tool Calling Works": five numbered steps and a tip.
ToolDialogFrame {
    id: dialog
    objectName: "toolGuideDialog"
    maxWidth: 480
    minWidth: 360
    title: text("howToolCallingWorks")

    function text(key) { return AppLocalizations.current.text(key) }

    Repeater {
        model: [["stepAskQuestion", "stepAskExample"], ["stepAiRequestsTool", "stepAiRequestsExample"],
                ["stepAppExecutes", "stepAppExecutesExample"], ["stepResultsSent", "stepResultsExample"],
                ["stepAiAnswers", "stepAiAnswersExample"]]
        delegate: Row {
            required property var modelData
            required property int index
            width: dialog.bodyWidth
            spacing: 10
            Rectangle {
                width: 24; height: 24; radius: 12
                color: ThemeProvider.theme.primary
                Text {
                    anchors.centerIn: parent
                    text: index + 1
                    color: ThemeProvider.theme.onPrimary
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.labelMedium
                    font.bold: true
                }
            }
            Column {
                width: parent.width - 34
                spacing: 2
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: dialog.text(modelData[0])
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall + 1
                    font.weight: Font.DemiBold
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: dialog.text(modelData[1])
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.labelMedium
                }
            }
        }
    }
    Item { width: 1; height: 4 }
    ToolNoteBox {
        width: dialog.bodyWidth
        text: "💡 Tip: " + dialog.text("toolCallingModelNote")
        textSize: ThemeProvider.theme.labelMedium
    }
    buttons: Button {
        text: dialog.text("close")
        onClicked: dialog.close()
    }
}
