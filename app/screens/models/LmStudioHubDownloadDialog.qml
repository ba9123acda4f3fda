import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// Asks LM Studio to download a model from the model hub: a repository id or
// page address, then one of the quantisations LM Studio offers for it. Any
// other text goes to LM Studio as it stands.
Popup {
    id: dialog
    property QtObject settingsProvider: null
    readonly property var t: AppLocalizations.texts
    readonly property bool listing: picker.repository !== ""
    signal notice(string text, bool success)
    modal: true
    focus: true
    padding: 20
    closePolicy: picker.picking ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    width: Math.min(480, (parent ? parent.width : 480) - 32)
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    background: Rectangle { radius: 24; color: ThemeProvider.theme.surface }
    onClosed: { picker.reset(); refField.text = "" }

    LmStudioQuantPickerModel {
        id: picker
        settingsProvider: dialog.settingsProvider
        onDownloadStarted: dialog.close()
        onNotice: function(text, success) { dialog.notice(text, success); if (success) dialog.close() }
    }

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 8
        Text {
            text: dialog.listing ? picker.repository : (dialog.t.downloadNewModel ?? "")
            font.bold: true
            font.pixelSize: ThemeProvider.theme.titleMedium
            color: ThemeProvider.theme.onSurface
        }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: dialog.listing ? (dialog.t.hfQuantPickerHintLmStudio ?? "") : (dialog.t.hfPasteInstructionsLmStudio ?? "")
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurfaceVariant
        }
        TextField {
            id: refField
            Layout.fillWidth: true
            visible: !dialog.listing
            placeholderText: dialog.t.hfPasteLabel ?? ""
            onAccepted: if (!picker.start(text) && text.trim() !== "") dialog.close()
        }
        Button {
            visible: !dialog.listing
            enabled: refField.text.trim() !== "" && !picker.picking
            text: dialog.t.downloadNewModel ?? ""
            onClicked: if (!picker.start(refField.text)) dialog.close()
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: picker.loading || picker.picking
            running: visible
        }
        Text {
            Layout.fillWidth: true
            visible: picker.error !== ""
            wrapMode: Text.Wrap
            text: picker.error
            color: ThemeProvider.theme.error
        }
        Repeater {
            model: picker.quantizations
            delegate: ItemDelegate {
                required property var modelData
                Layout.fillWidth: true
                enabled: !picker.picking
                text: (modelData.quantization === "" ? picker.repository : modelData.quantization)
                      + (modelData.recommended ? "  ·  " + (dialog.t.hfRecommended ?? "") : "")
                onClicked: picker.pick(modelData.quantization)
            }
        }
        Button {
            Layout.alignment: Qt.AlignRight
            flat: true
            enabled: !picker.picking
            text: dialog.t.cancel ?? ""
            onClicked: dialog.listing ? picker.reset() : dialog.close()
        }
    }
}
