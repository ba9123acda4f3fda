import QtQuick
import Parvel.App

// One banner: icon, title, numbered steps (or the error's details), the
// picture of LM Studio's server settings where it helps (`imageLabel` names
// it), action chips and a close button.
Rectangle {
    id: card
    property string tone: "help"
    property string icon: "info"
    property string title: ""
    property var steps: []
    property string imageLabel: ""
    property var actionLabels: []
    signal dismissed()
    signal actionRequested(string id)
    readonly property color accent: tone === "error" ? ThemeProvider.theme.error : ThemeProvider.theme.primary

    implicitHeight: column.implicitHeight + 24
    radius: 16
    color: Qt.rgba(accent.r, accent.g, accent.b, ThemeProvider.theme.dark ? 0.14 : 0.09)
    border.width: 1
    border.color: Qt.rgba(accent.r, accent.g, accent.b, 0.28)

    Row {
        x: 14; y: 12
        spacing: 12
        AppIcon { name: card.icon; size: 22; color: card.accent }
        Column {
            id: column
            width: card.width - 14 - 22 - 12 - 44
            spacing: 6
            Text {
                textFormat: Text.PlainText
                width: parent.width
                wrapMode: Text.Wrap
                text: card.title
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                font.weight: Font.DemiBold
                color: ThemeProvider.theme.onSurface
            }
            Repeater {
                model: card.steps
                delegate: Text {
                    textFormat: Text.PlainText
                    required property var modelData
                    required property int index
                    width: column.width
                    wrapMode: Text.Wrap
                    text: (card.steps.length > 1 ? (index + 1) + ". " : "") + modelData
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: ThemeProvider.theme.onSurfaceVariant
                    maximumLineCount: card.tone === "error" ? 4 : 8
                    elide: Text.ElideRight
                }
            }
            LmStudioServeOnLanScreenshot {
                visible: card.imageLabel.length > 0
                width: parent.width
                label: card.imageLabel
            }
            Flow {
                visible: card.actionLabels.length > 0
                width: parent.width
                spacing: 8
                Repeater {
                    model: card.actionLabels
                    delegate: ChatButton {
                        required property var modelData
                        kind: "tonal"
                        danger: card.tone === "error"
                        icon: modelData.icon
                        text: modelData.label
                        implicitHeight: 32
                        onClicked: card.actionRequested(modelData.id)
                    }
                }
            }
        }
    }
    BubbleAction {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        icon: "close"
        size: 18
        label: AppLocalizations.texts.dismiss ?? ""
        tint: ThemeProvider.theme.onSurface
        onActivated: card.dismissed()
    }
}
