import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The quantisation picker of the model hub sheet: the repository's GGUF
// files (a split model is one choice), the recommended file, the friendly
// error panel, and one hand-over at a time. State lives in HfQuantPickerModel.
ColumnLayout {
    id: page
    property HfQuantPickerModel picker: null
    readonly property var t: AppLocalizations.texts
    readonly property var theme: ThemeProvider.theme
    signal back()
    signal close()
    spacing: 10

    HfSheetHeader {
        Layout.fillWidth: true
        title: page.t.selectQuantization ?? ""
        subtitle: page.picker ? page.picker.repo : ""
        hasBack: true
        backTooltip: page.t.hfBackToModels ?? ""
        onBack: page.back()
        onClose: page.close()
    }
    Text {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: page.picker ? page.picker.hint : ""
        font.pixelSize: page.theme.bodySmall
        color: page.theme.onSurfaceVariant
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        ColumnLayout {
            anchors.centerIn: parent
            visible: page.picker !== null && page.picker.loading
            BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
            Text { font: ThemeProvider.theme.font; text: page.t.loadingQuantizations ?? ""; color: page.theme.onSurfaceVariant }
        }

        ColumnLayout {
            anchors.centerIn: parent
            width: parent.width - 32
            visible: page.picker !== null && page.picker.failed
            spacing: 8
            AppIcon { Layout.alignment: Qt.AlignHCenter; name: "error_outline"; size: 36; color: page.theme.error }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.picker ? page.picker.errorHeadline : ""
                font.bold: true
                font.family: page.theme.fontFamily
                font.pixelSize: page.theme.bodyLarge
                color: page.theme.onSurface
            }
            Text {
                font: ThemeProvider.theme.font
                Layout.fillWidth: true
                visible: text !== ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.picker ? page.picker.errorSecondLine : ""
                color: page.theme.onSurfaceVariant
            }
            Button {
                Layout.alignment: Qt.AlignHCenter
                flat: true
                text: page.picker && page.picker.showingDetails ? (page.t.hideDetails ?? "") : (page.t.showDetails ?? "")
                onClicked: page.picker.toggleDetails()
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(160, detailsText.implicitHeight + 8)
                visible: page.picker !== null && page.picker.showingDetails
                TextEdit {
                    id: detailsText
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    horizontalAlignment: TextEdit.AlignHCenter
                    text: page.picker ? page.picker.errorText : ""
                    font.family: "monospace"
                    font.pixelSize: page.theme.bodySmall
                    color: page.theme.onSurfaceVariant
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Button { flat: true; text: page.t.retry ?? ""; onClicked: page.picker.retry() }
                Button { flat: true; text: page.t.hfBackToModels ?? ""; onClicked: page.back() }
            }
        }

        HfEmptyState {
            anchors.centerIn: parent
            width: parent.width - 32
            visible: page.picker !== null && !page.picker.loading && !page.picker.failed && page.picker.files.length === 0
            icon: "folder_off"
            title: page.t.noQuantizations ?? ""
            body: page.t.noGgufFiles ?? ""
            actionLabel: page.t.hfBackToModels ?? ""
            onAction: page.back()
        }

        ListView {
            anchors.fill: parent
            visible: page.picker !== null && page.picker.files.length > 0
            clip: true
            spacing: 4
            model: page.picker ? page.picker.files : []
            header: Text {
                bottomPadding: 6
                text: page.picker ? page.picker.countText : ""
                font.pixelSize: page.theme.bodySmall
                color: page.theme.onSurfaceVariant
            }
            delegate: Rectangle {
                id: tile
                required property var modelData
                width: ListView.view.width
                implicitHeight: tileColumn.implicitHeight + 20
                radius: 12
                opacity: modelData.enabled || modelData.selected ? 1 : 0.45
                color: modelData.recommended
                       ? Qt.rgba(page.theme.primaryContainer.r, page.theme.primaryContainer.g, page.theme.primaryContainer.b, 0.32)
                       : Qt.rgba(page.theme.surfaceContainerLow.r, page.theme.surfaceContainerLow.g, page.theme.surfaceContainerLow.b, 0.65)
                TapHandler {
                    enabled: tile.modelData.enabled && !tile.modelData.selected
                    onTapped: page.picker.select(tile.modelData.key)
                }
                KeyTap {
                    enabled: tile.modelData.enabled && !tile.modelData.selected
                    onActivated: page.picker.select(tile.modelData.key)
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    anchors.leftMargin: 14
                    ColumnLayout {
                        id: tileColumn
                        Layout.fillWidth: true
                        spacing: 3
                        Text {
                            text: tile.modelData.title
                            font.bold: true
                            font.family: page.theme.fontFamily
                            font.pixelSize: page.theme.bodyMedium
                            color: page.theme.onSurface
                        }
                        Text {
                            Layout.fillWidth: true
                            text: tile.modelData.subtitle
                            elide: Text.ElideRight
                            font.pixelSize: page.theme.bodySmall
                            color: page.theme.onSurfaceVariant
                        }
                        HfSoftMetaChip {
                            visible: tile.modelData.recommended
                            text: page.t.hfRecommended ?? ""
                        }
                    }
                    BusyIndicator {
                        visible: tile.modelData.selected
                        running: visible
                        implicitWidth: 22
                        implicitHeight: 22
                    }
                    AppIcon {
                        visible: !tile.modelData.selected
                        name: "download"
                        size: 20
                        color: page.theme.primary
                    }
                }
            }
        }
    }
}
