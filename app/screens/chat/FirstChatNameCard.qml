import QtQuick
import QtQuick.Controls
import Parvel.App

// The once-per-installation question "What should I call you?", shaped like
// an incoming message. Save is enabled only for a name that is not blank.
Rectangle {
    id: card
    signal saved(string name)
    signal skipped()
    readonly property var t: AppLocalizations.texts
    readonly property bool canSave: field.text.trim().length > 0

    implicitHeight: column.implicitHeight + 28
    radius: 20
    color: Qt.rgba(ThemeProvider.theme.surfaceContainerHigh.r, ThemeProvider.theme.surfaceContainerHigh.g,
                   ThemeProvider.theme.surfaceContainerHigh.b, 0.92)
    Rectangle {
        // The incoming-message corner at the lower left.
        width: 20; height: 20
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        color: parent.color
        radius: 6
    }

    Column {
        id: column
        x: 16; y: 16
        width: parent.width - 32
        spacing: 12
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: card.t.firstChatNameQuestion ?? ""
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyLarge
            font.weight: Font.Bold
            color: ThemeProvider.theme.onSurface
        }
        TextField {
            id: field
            width: parent.width
            placeholderText: card.t.firstChatNameHint ?? ""
            font.pixelSize: ThemeProvider.theme.bodyMedium
            color: ThemeProvider.theme.onSurface
            placeholderTextColor: ThemeProvider.theme.onSurfaceVariant
            background: Rectangle {
                radius: 12
                color: Qt.rgba(ThemeProvider.theme.surface.r, ThemeProvider.theme.surface.g, ThemeProvider.theme.surface.b, 0.6)
            }
            onAccepted: if (card.canSave) card.saved(text.trim())
        }
        Row {
            anchors.right: parent.right
            spacing: 4
            ChatButton { text: card.t.firstChatNameSkip ?? ""; onClicked: card.skipped() }
            ChatButton { kind: "filled"; enabled: card.canSave; text: card.t.firstChatNameSave ?? ""; onClicked: card.saved(field.text.trim()) }
        }
    }
}
