import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The models of the server in use on the shared model browser: search,
// filters, the loaded-models strip, selection, load and unload, pins, Ollama
// pulls and downloads onto LM Studio. All state and rules live in
// ServerModelManagementModel; the browser only lays the rows out.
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

    function showNotice(text, success, durationMs) { notice.show(text, success, durationMs) }
    function openDownload() { if (manager.ollamaMode) openPull(); else hubDialog.open() }
    // Without a server address the page says so, and nothing opens.
    function openPull() { if (manager.canOpenOllamaPull()) pullSheet.open() }
    function rowChoice(value, modelId, title) {
        if (value === "load") loadSheet.ask(modelId)
        else if (value === "unload") unloadDialog.ask(modelId, title)
        else if (value === "pin") manager.togglePin(modelId)
    }

    ServerModelManagementModel {
        id: manager
        settingsProvider: screen.settingsProvider
        chatProvider: screen.chatProvider
        onNotice: function(text, success, durationMs) { screen.showNotice(text, success, durationMs) }
    }

    ModelBrowserScreen {
        id: browser
        objectName: "serverModelBrowser"
        anchors.fill: parent
        visible: !manager.onDevice
        viewModel: manager.browser
        title: screen.t.modelManagement ?? ""
        inlineHeader: screen.embedded
        onBack: screen.back()
        isLoading: manager.isLoading
        searchHint: screen.t.modelBrowserSearchHint ?? ""
        filters: manager.filters
        selectedFilter: manager.filterId
        onFilterSelected: function(value) { manager.filterId = value }
        headerActions: headerButtons
        banner: manager.loadedSummary !== "" ? loadedStrip : null
        emptyState: emptyView
        tapEnabled: true
        onTapped: function(id) { manager.selectModel(id) }
        rowTrailing: manager.rowActions ? rowControls : null
        primaryAction: manager.showLoadButton ? loadButton : null
    }

    // The on-device kinds: inside the settings page the on-device models
    // screen stands in for the server list; elsewhere a pointer leads to it.
    Loader {
        anchors.fill: parent
        active: manager.onDevice && screen.embedded
        sourceComponent: LocalModelsScreen {
            embedded: true
            settingsProvider: screen.settingsProvider
        }
    }
    GlassPageHeader {
        id: pointerHeader
        visible: manager.onDevice && !screen.embedded
        width: parent.width
        title: screen.t.modelManagement ?? ""
        hasBack: true
        solid: true
        onBack: screen.back()
    }
    ColumnLayout {
        anchors.centerIn: parent
        visible: manager.onDevice && !screen.embedded
        spacing: 12
        Text {
            font: ThemeProvider.theme.font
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

    // Inside the settings page the page's own pill shows the downloads.
    Loader {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        active: !screen.embedded && !manager.onDevice
        sourceComponent: GlobalDownloadFAB {
            anchorY: 72
            settingsProvider: screen.settingsProvider
        }
    }

    Component {
        id: headerButtons
        Row {
            spacing: 8
            GlassCircleIconButton {
                visible: manager.showDownloadButton
                icon: "download"
                tooltip: manager.downloadTooltip
                diameter: screen.embedded ? 38 : 46
                onClicked: screen.openDownload()
            }
            GlassCircleIconButton {
                icon: "refresh"
                tooltip: screen.t.refreshModels ?? ""
                diameter: screen.embedded ? 38 : 46
                onClicked: manager.refresh()
            }
        }
    }

    Component {
        id: loadedStrip
        ServerModelLoadedStrip { text: manager.loadedSummary }
    }

    Component {
        id: emptyView
        ServerModelEmptyView {
            manager: screen.viewModel
            onPullRequested: screen.openPull()
        }
    }

    // Beside each row's details button: the eject button of a loaded model
    // and the row menu. The Loader that holds it carries the row as `rowItem`.
    Component {
        id: rowControls
        Row {
            id: controls
            readonly property var row: parent && parent.rowItem ? parent.rowItem : ({})
            spacing: 0
            ModelIconButton {
                visible: controls.row.isLoaded === true
                enabled: !manager.busy
                iconName: "eject"
                tooltip: screen.t.unload ?? ""
                onClicked: unloadDialog.ask(controls.row.id, controls.row.title)
            }
            ModelIconButton {
                id: menuButton
                iconName: "more_vert"
                // No tooltip over the row's own open menu.
                tooltip: rowMenu.open && rowMenu.modelId === controls.row.id ? "" : (screen.t.serverModelMenuTooltip ?? "")
                onClicked: rowMenu.openFor(controls.row, menuButton)
            }
        }
    }

    Component {
        id: loadButton
        ModelPrimaryButton {
            objectName: "loadModelButton"
            iconName: "rocket_launch"
            label: screen.t.serverModelLoadButton ?? ""
            onClicked: loadSheet.ask(manager.selectedModel)
        }
    }

    // One menu serves every row; it is filled from the row's choices on opening.
    GlassPopupMenuButton {
        id: rowMenu
        objectName: "serverModelRowMenu"
        property string modelId: ""
        property string modelTitle: ""
        width: 0
        height: 0
        alignRight: true
        offsetY: 6
        menuWidth: 200
        function openFor(row, at) {
            const entries = manager.rowMenu(row.id)
            if (entries.length === 0) return
            modelId = row.id
            modelTitle = row.title
            items = entries
            toggleAt(at)
        }
        onSelected: function(value) { screen.rowChoice(value, modelId, modelTitle) }
    }

    // A short result of a load, unload or pull.
    ModelPageNotice {
        id: notice
        objectName: "serverModelNotice"
        duration: 2000
        raised: manager.showLoadButton
    }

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
