import QtQuick
import QtQuick.Controls
import Parvel.App

// Cancel or a red Delete; the heading is part of the content.
CommunitySheet {
    id: dialog
    property string heading: ""
    property string message: ""
    signal confirmed()
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (Overlay.overlay ? Overlay.overlay.width : 420) - 32)
    Column {
        width: dialog.availableWidth
        spacing: 12
        Text { width: parent.width; wrapMode: Text.Wrap; text: dialog.heading; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleMedium; font.weight: Font.Bold }
        Text { width: parent.width; wrapMode: Text.Wrap; text: dialog.message; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodyMedium }
        Row {
            anchors.right: parent.right
            spacing: 8
            ChatButton { text: AppLocalizations.current.text("cancel"); onClicked: dialog.close() }
            ChatButton { kind: "filled"; danger: true; text: AppLocalizations.current.text("delete"); onClicked: { dialog.close(); dialog.confirmed() } }
        }
    }
}
