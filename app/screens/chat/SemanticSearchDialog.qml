import QtQuick
import QtQuick.Controls
import Parvel.App

// "Search Messages": asks for a query; Search is enabled only for a query that
// is not blank. Reports the trimmed query.
ChatDialogFrame {
    id: dialog
    signal submitted(string query)
    readonly property var t: AppLocalizations.texts
    readonly property bool canSearch: field.text.trim().length > 0

    function submit() {
        var query = field.text.trim()
        if (query.length === 0) return
        close()
        submitted(query)
    }

    title: t.searchMessagesTitle ?? ""
    icon: "search"
    onAboutToShow: field.text = ""
    onOpened: field.forceActiveFocus()

    Text {
        width: parent.width
        text: "Find messages by meaning or keywords"
        font.pixelSize: ThemeProvider.theme.bodySmall
        color: ThemeProvider.theme.onSurfaceVariant
    }
    TextField {
        id: field
        width: parent.width
        placeholderText: dialog.t.searchQueryHint ?? ""
        placeholderTextColor: ThemeProvider.theme.onSurfaceVariant
        color: ThemeProvider.theme.onSurface
        font.pixelSize: ThemeProvider.theme.bodyLarge
        leftPadding: 36
        background: Rectangle {
            radius: 12
            color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.06)
            AppIcon { x: 10; anchors.verticalCenter: parent.verticalCenter; name: "search"; size: 18; color: ThemeProvider.theme.onSurfaceVariant }
        }
        onAccepted: dialog.submit()
    }
    Row {
        width: parent.width
        spacing: 8
        AppIcon { name: "auto_awesome"; size: 16; color: ThemeProvider.theme.primary }
        Text {
            width: parent.width - 24
            wrapMode: Text.Wrap
            text: dialog.t.semanticSearchInfo ?? ""
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurfaceVariant
        }
    }
    actions: [
        ChatButton { kind: "filled"; icon: "search"; enabled: dialog.canSearch; text: dialog.t.search ?? ""; onClicked: dialog.submit() },
        ChatButton { text: dialog.t.cancel ?? ""; onClicked: dialog.close() }
    ]
}
