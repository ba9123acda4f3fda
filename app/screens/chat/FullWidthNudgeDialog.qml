import QtQuick
import Parvel.App

// The one-time invitation to try full-width replies.
ChatDialogFrame {
    id: dialog
    signal openAppearance()
    readonly property var t: AppLocalizations.texts

    title: t.tryFullWidthTitle ?? ""
    maxWidth: 420

    Text {
        width: parent.width
        wrapMode: Text.Wrap
        lineHeight: 1.4
        text: dialog.t.tryFullWidthBody ?? ""
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
        color: ThemeProvider.theme.onSurfaceVariant
    }
    actions: [
        ChatButton { kind: "filled"; text: dialog.t.tryFullWidthOpenAppearance ?? ""; onClicked: { dialog.close(); dialog.openAppearance() } },
        ChatButton { text: dialog.t.tryFullWidthNotNow ?? ""; onClicked: dialog.close() }
    ]
}
