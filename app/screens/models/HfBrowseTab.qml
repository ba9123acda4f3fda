import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The browse tab of the model hub sheet: the debounced search, the "LM Studio
// compatible" and "Chat models" filters, and the results as compact tiles.
ColumnLayout {
    id: tab
    property HuggingFaceDownloadSheetModel hub: null
    readonly property var t: AppLocalizations.texts
    readonly property var theme: ThemeProvider.theme
    signal infoRequested(string repo)
    spacing: 8

    function clear() { searchField.text = "" }

    TextField {
        id: searchField
        Layout.fillWidth: true
        placeholderText: tab.t.hfSearchHint ?? ""
        onTextChanged: if (tab.hub) tab.hub.searchText = text
        onAccepted: if (tab.hub) tab.hub.retry()
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        Switch {
            text: tab.t.hfLmStudioFilter ?? ""
            checked: tab.hub ? tab.hub.lmStudioFilter : false
            onToggled: tab.hub.lmStudioFilter = checked
        }
        Switch {
            text: tab.t.hfChatModelsFilter ?? ""
            checked: tab.hub ? tab.hub.chatModelsFilter : true
            onToggled: tab.hub.chatModelsFilter = checked
        }
        Item { Layout.fillWidth: true }
        ModelIconButton {
            iconName: "info"
            tooltip: tab.t.hfLmStudioFilterHint ?? ""
            onClicked: hintDialog.open()
        }
    }
    Text {
        Layout.fillWidth: true
        visible: tab.hub !== null && tab.hub.lmStudioFilter
        wrapMode: Text.Wrap
        text: tab.t.hfLmStudioFilterHint ?? ""
        font.pixelSize: tab.theme.bodySmall
        color: tab.theme.onSurfaceVariant
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        ColumnLayout {
            anchors.centerIn: parent
            visible: tab.hub !== null && tab.hub.loading
            BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
            Text { font: ThemeProvider.theme.font; text: tab.t.hfLoadingModels ?? ""; color: tab.theme.onSurfaceVariant }
        }
        HfEmptyState {
            anchors.centerIn: parent
            width: parent.width - 32
            visible: tab.hub !== null && !tab.hub.loading && tab.hub.error !== ""
            icon: "cloud_off"
            title: tab.t.error ?? ""
            body: tab.hub ? tab.hub.error : ""
            actionLabel: tab.t.retry ?? ""
            onAction: tab.hub.retry()
        }
        HfEmptyState {
            anchors.centerIn: parent
            width: parent.width - 32
            visible: tab.hub !== null && !tab.hub.loading && tab.hub.error === "" && tab.hub.results.length === 0
            icon: "search_off"
            title: tab.t.hfNoModelsFound ?? ""
            body: tab.t.hfNoModelsHint ?? ""
        }
        ListView {
            anchors.fill: parent
            visible: tab.hub !== null && !tab.hub.loading && tab.hub.error === "" && tab.hub.results.length > 0
            clip: true
            spacing: 4
            model: tab.hub ? tab.hub.results : []
            delegate: Rectangle {
                id: tile
                required property var modelData
                width: ListView.view.width
                implicitHeight: tileColumn.implicitHeight + 18
                radius: 12
                color: Qt.rgba(tab.theme.surfaceContainerLow.r, tab.theme.surfaceContainerLow.g, tab.theme.surfaceContainerLow.b, 0.65)
                TapHandler { onTapped: tab.hub.openQuantPicker(tile.modelData.id) }
                KeyTap { onActivated: tab.hub.openQuantPicker(tile.modelData.id) }
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 9
                    anchors.leftMargin: 14
                    ColumnLayout {
                        id: tileColumn
                        Layout.fillWidth: true
                        spacing: 3
                        Text {
                            Layout.fillWidth: true
                            text: tile.modelData.shortName
                            elide: Text.ElideRight
                            font.bold: true
                            font.family: tab.theme.fontFamily
                            font.pixelSize: tab.theme.bodyMedium
                            color: tab.theme.onSurface
                        }
                        Text {
                            Layout.fillWidth: true
                            text: tile.modelData.owner
                            elide: Text.ElideRight
                            font.pixelSize: tab.theme.bodySmall
                            color: tab.theme.onSurfaceVariant
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 4
                            Repeater {
                                model: tile.modelData.chips
                                delegate: HfSoftMetaChip {
                                    required property string modelData
                                    text: modelData
                                }
                            }
                        }
                    }
                    ModelIconButton {
                        iconName: "info"
                        tooltip: tab.t.hfModelInfo ?? ""
                        onClicked: tab.infoRequested(tile.modelData.id)
                    }
                }
            }
        }
    }

    ThemedDialog {
        id: hintDialog
        // Over the browser it explains; its width follows the window, as the other dialogs' do.
        x: Math.round((tab.width - width) / 2)
        y: Math.round((tab.height - height) / 2)
        width: Math.min(420, (Overlay.overlay ? Overlay.overlay.width : 420) - 32)
        title: tab.t.hfLmStudioFilter ?? ""
        standardButtons: Dialog.Close
        Text {
            width: hintDialog.availableWidth
            wrapMode: Text.Wrap
            text: tab.t.hfLmStudioFilterHint ?? ""
            font.pixelSize: tab.theme.bodyMedium
            color: tab.theme.onSurface
        }
    }
}
