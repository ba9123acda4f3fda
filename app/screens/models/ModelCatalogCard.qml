import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// One model as a card of the browser's grid: badges and size, title,
// description, and a bottom line with spinner, download bar or family, the
// details button and the caller's trailing control.
Rectangle {
    id: card
    property var item: ({})
    property bool tappable: false
    property Component trailing: null
    signal tapped()
    signal detailsRequested()

    readonly property var theme: ThemeProvider.theme
    readonly property bool selected: card.item.isSelected === true
    readonly property bool dark: theme.dark

    implicitWidth: 320
    implicitHeight: 188
    radius: 18
    border.width: selected ? 1.5 : 1
    border.color: selected ? theme.primary : (dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.08))
    gradient: Gradient {
        orientation: Gradient.Vertical
        GradientStop {
            position: 0
            color: card.selected ? Qt.rgba(card.theme.primary.r, card.theme.primary.g, card.theme.primary.b, 0.20)
                                 : (card.dark ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(1, 1, 1, 0.95))
        }
        GradientStop {
            position: 1
            color: card.selected ? Qt.rgba(card.theme.primary.r, card.theme.primary.g, card.theme.primary.b, 0.06)
                                 : (card.dark ? Qt.rgba(1, 1, 1, 0.025) : Qt.rgba(0.96, 0.97, 0.99, 0.9))
        }
    }

    TapHandler {
        enabled: card.tappable
        onTapped: card.tapped()
    }
    KeyTap {
        enabled: card.tappable
        onActivated: card.tapped()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: card.item.badges ?? []
                    delegate: ModelBadge {
                        required property var modelData
                        text: modelData.text
                        tone: modelData.tone
                    }
                }
            }
            Text {
                Layout.alignment: Qt.AlignTop
                visible: text !== ""
                text: card.item.sizeLabel ?? ""
                font.pixelSize: card.theme.bodySmall
                font.weight: Font.ExtraBold
                color: card.theme.primary
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            AppIcon {
                Layout.alignment: Qt.AlignTop
                visible: card.item.isPinned === true
                name: "push_pin"
                size: 16
                color: card.theme.primary
            }
            Text {
                Layout.fillWidth: true
                text: card.item.title ?? ""
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.bold: true
                font.pixelSize: card.theme.titleMedium
                color: card.theme.onSurface
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: card.item.description ?? ""
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            verticalAlignment: Text.AlignTop
            font.pixelSize: card.theme.bodySmall
            color: card.theme.onSurfaceVariant
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            BusyIndicator {
                visible: card.item.isLoading === true
                running: visible
                implicitWidth: 18
                implicitHeight: 18
            }
            LinearProgress {
                Layout.fillWidth: true
                visible: card.item.isLoading !== true && card.item.hasProgress === true
                value: card.item.progress ?? 0
            }
            Text {
                Layout.fillWidth: true
                visible: card.item.isLoading !== true && card.item.hasProgress !== true
                // The model line, unless the title names it already.
                text: (card.item.family ?? "") === (card.item.title ?? "") ? "" : (card.item.family ?? "")
                elide: Text.ElideRight
                font.pixelSize: card.theme.bodySmall
                font.weight: Font.DemiBold
                color: card.theme.onSurfaceVariant
            }
            Item {
                Layout.fillWidth: true
                visible: card.item.isLoading === true
            }
            ModelIconButton {
                iconName: "info"
                tooltip: AppLocalizations.texts.detailsTooltip ?? ""
                onClicked: card.detailsRequested()
            }
            Loader {
                active: card.trailing !== null
                sourceComponent: card.trailing
                property var rowItem: card.item
            }
        }
    }
}
