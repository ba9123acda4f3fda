import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The models of the server in use: search, filters, selection, load and
// unload, pins, Ollama pulls and downloads onto LM Studio. All state and rules
// live in ServerModelManagementModel.
Item {
    id: screen
    property bool embedded: false
    property QtObject settingsProvider: null
    property QtObject chatProvider: null
    readonly property alias viewModel: manager
    readonly property var t: AppLocalizations.texts
    signal back()
    signal localModelsRequested()

    Component.onCompleted: manager.requestModelsOnce()

    function showNotice(text, success) { noticeText.text = text; noticeText.success = success; noticeTimer.restart() }

    ServerModelManagementModel {
        id: manager
        settingsProvider: screen.settingsProvider
        chatProvider: screen.chatProvider
        onNotice: function(text, success) { screen.showNotice(text, success) }
    }

    GlassPageHeader {
        id: header
        visible: !screen.embedded
        width: parent.width
        title: screen.t.modelManagement ?? ""
        hasBack: true
        solid: true
        onBack: screen.back()
        GlassCircleIconButton {
            visible: manager.showDownloadButton
            icon: "download"
            tooltip: manager.downloadTooltip
            onClicked: manager.ollamaMode ? pullSheet.open() : hubDialog.open()
        }
        GlassCircleIconButton {
            icon: "refresh"
            tooltip: screen.t.refreshModels ?? ""
            onClicked: manager.refresh()
        }
    }

    // Inside the settings page the on-device models screen stands in for the
    // server list; elsewhere a pointer leads to it.
    Loader {
        anchors.fill: parent
        active: manager.onDevice && screen.embedded
        sourceComponent: LocalModelsScreen {
            embedded: true
            settingsProvider: screen.settingsProvider
        }
    }
    ColumnLayout {
        anchors.centerIn: parent
        visible: manager.onDevice && !screen.embedded
        spacing: 12
        Text {
            Layout.maximumWidth: 420
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: screen.t.onDeviceManagedHere ?? ""
            color: ThemeProvider.theme.onSurface
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: screen.t.onDeviceOpenBrowser ?? ""
            onClicked: screen.localModelsRequested()
        }
    }

    ColumnLayout {
        visible: !manager.onDevice
        anchors.fill: parent
        anchors.topMargin: screen.embedded ? 16 : header.height + 8
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 10

        TextField {
            Layout.fillWidth: true
            placeholderText: "Search models…"
            onTextChanged: manager.searchText = text
        }
        RowLayout {
            Repeater {
                model: manager.filters
                delegate: Button {
                    required property var modelData
                    text: modelData.label
                    checkable: true
                    checked: manager.filterId === modelData.id
                    onClicked: manager.filterId = modelData.id
                }
            }
        }
        Text {
            Layout.fillWidth: true
            visible: manager.loadedModelNames.length > 0
            text: manager.loadedModelNames.join(" · ")
            elide: Text.ElideRight
            color: ThemeProvider.theme.onSurfaceVariant
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: manager.isLoading
            running: visible
        }
        ServerModelEmptyView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !manager.isLoading && modelList.count === 0
            manager: manager
            onPullRequested: pullSheet.open()
        }
        ListView {
            id: modelList
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: count > 0
            clip: true
            spacing: 8
            model: manager.rows
            delegate: ServerModelCard {
                width: modelList.width
                busy: manager.busy
                onTapped: manager.selectModel(modelId)
                onUnloadRequested: unloadDialog.ask(modelId, title)
                onLoadRequested: loadSheet.ask(modelId)
                onPinRequested: manager.togglePin(modelId)
            }
        }
    }

    Button {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        visible: manager.showLoadButton
        text: "Load Model"
        onClicked: loadSheet.ask(manager.selectedModel)
    }

    Text {
        id: noticeText
        property bool success: true
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 64
        visible: noticeTimer.running
        color: success ? "#2E7D32" : ThemeProvider.theme.error
    }
    Timer { id: noticeTimer; interval: 2000 }

    ServerModelLoadSheet {
        id: loadSheet
        manager: manager
    }
    ModelLoadQuestions {
        presenter: manager.loadPresenter
    }
    ServerModelUnloadDialog {
        id: unloadDialog
        onConfirmed: function(modelId) { manager.unloadModel(modelId) }
    }
    OllamaPullSheet {
        id: pullSheet
        manager: manager
    }
    HuggingFaceDownloadSheet {
        id: hubDialog
        lmStudio: true
        settingsProvider: screen.settingsProvider
    }
}
