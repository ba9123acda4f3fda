import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// Asks LM Studio to download a model from the model hub: a repository id or
// page address and, optionally, one quantisation.
Dialog {
    id: dialog
    property ServerModelManagementModel manager: null
    readonly property var t: AppLocalizations.texts
    modal: true
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    title: t.downloadNewModel ?? ""
    standardButtons: Dialog.Ok | Dialog.Cancel

    ColumnLayout {
        spacing: 8
        TextField {
            id: refField
            Layout.preferredWidth: 360
            placeholderText: "owner/model or https://…"
        }
        TextField {
            id: quantField
            Layout.preferredWidth: 360
            placeholderText: "Q4_K_M"
        }
    }
    onAccepted: {
        if (!manager) return
        const ref = refField.text.trim()
        const quant = quantField.text.trim()
        manager.downloadFromHub(ref, quant === "" ? ref : ref + " · " + quant, quant)
        refField.text = ""
        quantField.text = ""
    }
}
