import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// One server model: its name, status and badges, and for LM Studio and
// Unsloth the eject button and the menu.
Rectangle {
    id: card
    required property string modelId
    required property string title
    required property string statusText
    required property bool isLoaded
    required property bool isSelected
    required property bool isPinned
    required property bool showsActions
    required property string formatLabel
    required property string quantizationLabel
    required property string sizeLabel
    property bool busy: false
    signal tapped()
    signal unloadRequested()
    signal loadRequested()
    signal pinRequested()

    implicitHeight: content.implicitHeight + 20
    radius: 12
    color: ThemeProvider.theme.surfaceContainerHigh
    border.color: card.isSelected ? ThemeProvider.theme.primary : "transparent"

    TapHandler { onTapped: card.tapped() }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 10
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: (card.isPinned ? "📌 " : "") + card.title
                elide: Text.ElideRight
                font.bold: true
                color: ThemeProvider.theme.onSurface
            }
            Text {
                Layout.fillWidth: true
                text: [card.statusText, card.formatLabel, card.quantizationLabel, card.sizeLabel]
                      .filter(function(part) { return part !== "" }).join(" · ")
                elide: Text.ElideRight
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.onSurfaceVariant
            }
        }
        ToolButton {
            visible: card.showsActions && card.isLoaded
            enabled: !card.busy
            text: "⏏"
            ToolTip.visible: hovered
            ToolTip.text: AppLocalizations.texts.unload ?? ""
            onClicked: card.unloadRequested()
        }
        ToolButton {
            visible: card.showsActions
            text: "⋯"
            onClicked: menu.open()
            Menu {
                id: menu
                MenuItem {
                    text: card.isLoaded ? "Unload" : "Load"
                    enabled: !(card.isLoaded && card.busy)
                    onTriggered: card.isLoaded ? card.unloadRequested() : card.loadRequested()
                }
                MenuItem {
                    text: card.isPinned ? "Unpin" : "Pin"
                    onTriggered: card.pinRequested()
                }
            }
        }
    }
}
