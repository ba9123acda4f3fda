import QtQuick
import Parvel.App

// "Delete Message": asks before a message is deleted.
ChatDialogFrame {
    id: dialog
    property string messageId: ""
    signal confirmed(string messageId)
    readonly property var t: AppLocalizations.texts

    function ask(id) { messageId = id; open() }

    title: t.deleteMessage ?? ""
    icon: "delete"
    Text {
        width: parent.width
        wrapMode: Text.Wrap
        text: dialog.t.deleteMessageConfirm ?? ""
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
        color: ThemeProvider.theme.onSurface
    }
    actions: [
        ChatButton { kind: "filled"; danger: true; text: dialog.t.delete ?? ""; onClicked: { dialog.confirmed(dialog.messageId); dialog.close() } },
        ChatButton { text: dialog.t.cancel ?? ""; onClicked: dialog.close() }
    ]
}
