import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// One model in the browser's lists: accent bar, title, status line, download
// bar, pills, details button, the caller's trailing control and the meta line.
// `item` is one map of ModelBrowserModel.rowMap; the row holds no state.
Rectangle {
    id: row
    property var item: ({})
    property bool tappable: false
    property Component trailing: null
    signal tapped()
    signal detailsRequested()

    readonly property var theme: ThemeProvider.theme
    readonly property color statusColor: row.item.statusTone === "loading" ? theme.primary
                                         : row.item.statusTone === "error" ? theme.error : theme.onSurfaceVariant

    implicitHeight: content.implicitHeight + 24
    radius: 14
    clip: true
    color: row.item.isSelected ? Qt.rgba(theme.primaryContainer.r, theme.primaryContainer.g, theme.primaryContainer.b, 0.35)
                               : Qt.rgba(theme.surfaceContainerLow.r, theme.surfaceContainerLow.g, theme.surfaceContainerLow.b, 0.65)

    TapHandler {
        enabled: row.tappable
        onTapped: row.tapped()
    }
    KeyTap {
        enabled: row.tappable
        onActivated: row.tapped()
    }

    Rectangle {
        visible: (row.item.accent ?? "") !== ""
        width: 4
        height: parent.height
        color: row.item.accent === "loaded" ? AppPalette.loadedGreen : row.item.accent === "loading" ? row.theme.primary : row.theme.error
    }

    RowLayout {
        id: content
        x: 16
        y: 12
        width: parent.width - 28
        spacing: 10

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                AppIcon {
                    visible: row.item.isPinned === true
                    name: "push_pin"
                    size: 14
                    color: row.theme.primary
                }
                Text {
                    Layout.fillWidth: true
                    text: row.item.title ?? ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.bold: true
                    font.pixelSize: row.theme.bodyLarge
                    color: row.theme.onSurface
                }
            }
            Text {
                Layout.fillWidth: true
                visible: text !== ""
                text: row.item.statusText ?? ""
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: row.theme.bodySmall
                font.weight: row.item.statusTone === "muted" ? Font.Normal : Font.DemiBold
                color: row.statusColor
            }
            LinearProgress {
                Layout.fillWidth: true
                visible: row.item.hasProgress === true
                value: row.item.progress ?? 0
            }
            Flow {
                Layout.fillWidth: true
                visible: pillRepeater.count > 0
                spacing: 6
                Repeater {
                    id: pillRepeater
                    model: row.item.pills ?? []
                    delegate: ModelStatusPill {
                        required property var modelData
                        text: modelData.text
                        icon: modelData.icon
                        tone: modelData.tone
                        capability: modelData.kind === "capability"
                    }
                }
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            spacing: 2
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 2
                ModelIconButton {
                    iconName: "info"
                    tooltip: AppLocalizations.texts.detailsTooltip ?? ""
                    onClicked: row.detailsRequested()
                }
                Loader {
                    active: row.trailing !== null
                    sourceComponent: row.trailing
                    property var rowItem: row.item
                }
                AppIcon {
                    visible: row.item.isSelected === true
                    name: "check_circle"
                    size: 20
                    color: row.theme.primary
                }
            }
            Text {
                Layout.alignment: Qt.AlignRight
                visible: text !== ""
                text: row.item.metaLine ?? ""
                font.pixelSize: row.theme.bodySmall
                font.weight: Font.DemiBold
                color: row.theme.onSurfaceVariant
            }
        }
    }

    LinearProgress {
        visible: row.item.isLoading === true
        anchors.bottom: parent.bottom
        width: parent.width
        implicitHeight: 2
        indeterminate: visible
    }
}
