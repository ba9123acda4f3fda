import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The models that run on this machine, drawn by the shared model browser:
// installed and catalogue models grouped by model line, with engine and size
// filters, downloads, imports and activation. All state and rules live in
// LocalModelsScreenModel.
Item {
    id: screen
    // Drawn over another page: nothing under it takes its input.
    InputBarrier { anchors.fill: parent }
    property bool embedded: false
    property string family: ""
    property QtObject settingsProvider: null
    readonly property alias viewModel: local
    readonly property var t: AppLocalizations.texts
    signal back()
    // The model hub download flow was opened (the screen shows the sheet itself).
    signal hubDownloadRequested()
    onHubDownloadRequested: hubSheet.open()

    function showNotice(text, success) { notice.show(text, success) }

    LocalModelsScreenModel {
        id: local
        family: screen.family
        settingsProvider: screen.settingsProvider
        services: AppBootstrap.screenServices
        onNotice: function(text, success) { screen.showNotice(text, success) }
        onRiskyQuestion: function(title, text, continueLabel) { dialogs.askRisky(title, text, continueLabel) }
        onHubDownloadRequested: screen.hubDownloadRequested()
    }
    Component.onCompleted: local.start()

    ModelBrowserScreen {
        id: browser
        anchors.fill: parent
        viewModel: local.browser
        title: local.pageTitle
        inlineHeader: screen.embedded
        hasBack: !screen.embedded
        onBack: screen.back()
        isLoading: local.loading
        searchHint: AppLocalizations.texts.modelBrowserSearchHint
        filters: local.filters
        selectedFilter: local.filterId
        onFilterSelected: function(value) { local.filterId = value }
        groupByFamily: local.grouped
        familyOrder: local.browser.familyOrder
        singleColumn: true
        tapEnabled: true
        onTapped: function(id) { local.tapRow(id) }
        headerActions: Row {
            spacing: 8
            GlassCircleIconButton {
                icon: local.importing ? "hourglass_empty" : "upload_file"
                tooltip: "Import model from Files"
                tapEnabled: !local.importing
                onClicked: dialogs.startImport()
            }
            GlassCircleIconButton {
                icon: "add_link"
                tooltip: AppLocalizations.texts.hfBrowseTitle ?? ""
                onClicked: screen.hubDownloadRequested()
            }
        }
        filterTrailing: local.showSmallModelsSwitch ? smallModelsSwitch : null
        banner: Column {
            spacing: 8
            ModelFilterBar {
                filters: [{ value: "all", label: AppLocalizations.texts.categoryAll }, { value: "gguf", label: "GGUF" }, { value: "mlx", label: "MLX" }]
                selectedValue: local.engineFilter
                onChanged: function(value) { local.engineFilter = value }
            }
            Text {
                visible: local.machineLine !== ""
                text: local.machineLine
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.onSurfaceVariant
            }
        }
        rowTrailing: ModelIconButton {
            // Every on-device row has at least one action; the list is read
            // when the menu opens, so it matches the row's state at that moment.
            readonly property string modelId: parent?.rowItem?.id ?? ""
            iconName: "more_vert"
            // No tooltip over the row's own open menu.
            tooltip: rowMenu.open && rowMenu.modelId === modelId ? "" : (screen.t.moreTooltip ?? "More")
            onClicked: {
                rowMenu.modelId = modelId
                rowMenu.items = local.menuFor(modelId)
                rowMenu.toggleAt(this)
            }
        }
        primaryAction: local.showDownloadButton ? downloadModelButton : null
    }

    Component {
        id: smallModelsSwitch
        CheckBox {
            id: smallModels
            text: AppLocalizations.texts.onDeviceSmallModels ?? ""
            checked: local.showSmallModels
            onToggled: local.showSmallModels = checked
            indicator: Rectangle {
                x: smallModels.leftPadding
                y: (smallModels.height - height) / 2
                implicitWidth: 18
                implicitHeight: 18
                radius: 5
                color: smallModels.checked ? ThemeProvider.theme.primary : "transparent"
                border.width: 1.5
                border.color: smallModels.checked ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurfaceVariant
                AppIcon {
                    anchors.centerIn: parent
                    visible: smallModels.checked
                    name: "check"
                    size: 14
                    color: ThemeProvider.theme.onPrimary
                }
            }
            contentItem: Text {
                font: smallModels.font
                leftPadding: smallModels.indicator.width + smallModels.spacing
                verticalAlignment: Text.AlignVCenter
                text: smallModels.text
                color: ThemeProvider.theme.onSurface
            }
        }
    }
    Component {
        id: downloadModelButton
        ModelPrimaryButton {
            objectName: "downloadModelButton"
            iconName: "download"
            label: AppLocalizations.texts.onDeviceDownloadModel ?? ""
            onClicked: local.downloadPending()
        }
    }

    // One menu serves every row's trigger.
    GlassPopupMenuButton {
        id: rowMenu
        objectName: "localModelRowMenu"
        property string modelId: ""
        width: 0
        height: 0
        alignRight: true
        offsetY: 6
        menuWidth: 180
        onSelected: function(value) {
            if (value === "delete") dialogs.askDelete(modelId)
            else local.menuAction(modelId, value)
        }
    }

    // Inside the settings page the page's own pill shows the downloads.
    Loader {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        active: !screen.embedded
        sourceComponent: GlobalDownloadFAB {
            anchorY: 70
            settingsProvider: screen.settingsProvider
        }
    }
    ModelPageNotice {
        id: notice
        raised: local.showDownloadButton
    }

    LocalModelsDialogs {
        id: dialogs
        viewModel: local
    }

    // The hub's search, paste and quantisation picker; a pick goes to the model store.
    HuggingFaceDownloadSheet {
        id: hubSheet
        lmStudio: false
        settingsProvider: screen.settingsProvider
    }
}
