import QtQuick
import QtQuick.Controls
import Parvel.App

// What a shortcut link shows while it runs and when it ends: a progress
// dialog a tap outside does not dismiss, and the result with Copy and Done.
Item {
    id: dialogs
    property ShortcutsRunnerModel runner: null
    anchors.fill: parent

    function showProgress(label) { progressText.text = label; progressDialog.open() }
    function closeProgress() { progressDialog.close() }
    function showResult(title, text) {
        resultDialog.title = title
        resultText.text = text
        resultDialog.open()
    }

    ChatDialogFrame {
        id: progressDialog
        objectName: "shortcutProgressDialog"
        closePolicy: Popup.NoAutoClose
        Row {
            spacing: 14
            BusyIndicator { width: 28; height: 28; running: progressDialog.visible }
            Text {
                id: progressText
                objectName: "shortcutProgressText"
                anchors.verticalCenter: parent.verticalCenter
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                color: ThemeProvider.theme.onSurface
            }
        }
    }
    ChatDialogFrame {
        id: resultDialog
        objectName: "shortcutResultDialog"
        maxWidth: 560
        ScrollView {
            width: parent.width
            height: Math.min(resultText.implicitHeight, (dialogs.height > 0 ? dialogs.height : 600) * 0.6)
            contentWidth: availableWidth
            TextEdit {
                id: resultText
                objectName: "shortcutResultText"
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                color: ThemeProvider.theme.onSurface
            }
        }
        actions: [
            ChatButton {
                objectName: "shortcutResultCopy"
                text: AppLocalizations.current.text("copy")
                onClicked: {
                    if (dialogs.runner) dialogs.runner.copy(resultText.text)
                    GlassToast.show("info", AppLocalizations.texts.copiedToClipboard)
                }
            },
            ChatButton {
                objectName: "shortcutResultDone"
                kind: "filled"
                text: AppLocalizations.current.text("done")
                onClicked: resultDialog.close()
            }
        ]
    }
}
