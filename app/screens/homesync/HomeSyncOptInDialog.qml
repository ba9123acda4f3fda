import QtQuick
import QtQuick.Controls
import Parvel.App

// The one-time question after pairing with a home host. Its heading is part of
// its content; a tap outside does not close it, Escape counts as "Not now".
ChatDialogFrame {
    id: dialog
    property HomeSyncOptInModel model: HomeSyncOptInModel {}
    property bool answered: false
    readonly property var t: AppLocalizations.texts
    maxWidth: 440
    closePolicy: Popup.CloseOnEscape

    function answer(enable) {
        answered = true
        close()
        model.answer(enable)
    }

    onOpened: answered = false
    onClosed: if (!answered) { answered = true; model.answer(false) }

    Connections {
        target: dialog.model
        function onShowDialog() { dialog.open() }
    }

    Column {
        width: dialog.availableWidth
        spacing: 14
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "sync"
            size: 36
            color: ThemeProvider.theme.primary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.t.homeSyncTitle ?? ""
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleMedium
            font.weight: Font.Bold
            color: ThemeProvider.theme.onSurface
        }
        Text {
            objectName: "homeSyncOptInBody"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.model.body
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            color: ThemeProvider.theme.onSurfaceVariant
        }
        ChatButton {
            objectName: "homeSyncEnable"
            width: parent.width
            kind: "filled"
            text: dialog.t.homeSyncEnable ?? ""
            onClicked: dialog.answer(true)
        }
        ChatButton {
            objectName: "homeSyncNotNow"
            anchors.horizontalCenter: parent.horizontalCenter
            text: dialog.t.homeSyncNotNow ?? ""
            onClicked: dialog.answer(false)
        }
    }
}
