import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// Asks before a model is unloaded from the server's memory.
ThemedDialog {
    id: dialog
    property string modelId: ""
    property string modelName: ""
    readonly property var t: AppLocalizations.texts
    signal confirmed(string modelId)
    modal: true
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    title: t.unloadModelTitle ?? ""

    function ask(id, name) { modelId = id; modelName = name; open() }

    ColumnLayout {
        spacing: 12
        Text {
            font: ThemeProvider.theme.font
            Layout.maximumWidth: 360
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: AppLocalizations.current.format("unloadModelConfirm", { modelName: dialog.modelName })
            color: ThemeProvider.theme.onSurface
        }
        Text {
            text: dialog.t.freeResourcesTip ?? ""
            font.pixelSize: ThemeProvider.theme.bodySmall + 1
            color: ThemeProvider.theme.onSurfaceVariant
        }
    }
    footer: DialogButtonBox {
        Button {
            text: dialog.t.cancel ?? ""
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            text: dialog.t.unload ?? ""
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onAccepted: confirmed(modelId)
}
