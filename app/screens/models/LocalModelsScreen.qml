import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The models that run on this machine: installed and catalogue models grouped
// by model line, with engine and size filters, downloads, imports and
// activation. All state and rules live in LocalModelsScreenModel.
Item {
    id: screen
    property bool embedded: false
    property string family: ""
    property QtObject settingsProvider: null
    readonly property alias viewModel: local
    signal back()
    // The model hub download flow was opened (the screen shows the sheet itself).
    signal hubDownloadRequested()
    onHubDownloadRequested: hubSheet.open()

    function showNotice(text, success) { noticeText.text = text; noticeText.success = success; noticeTimer.restart() }

    LocalModelsScreenModel {
        id: local
        family: screen.family
        settingsProvider: screen.settingsProvider
        onNotice: function(text, success) { screen.showNotice(text, success) }
        onRiskyQuestion: function(title, text, continueLabel) { dialogs.askRisky(title, text, continueLabel) }
        onHubDownloadRequested: screen.hubDownloadRequested()
    }
    Component.onCompleted: local.start()

    GlassPageHeader {
        id: header
        visible: !screen.embedded
        width: parent.width
        title: local.pageTitle
        hasBack: true
        solid: true
        onBack: screen.back()
        GlassCircleIconButton {
            icon: local.importing ? "hourglass_empty" : "upload_file"
            tooltip: "Import model from Files"
            tapEnabled: !local.importing
            onClicked: dialogs.startImport()
        }
        GlassCircleIconButton {
            icon: "add_link"
            tooltip: "Download from Hugging Face"
            onClicked: screen.hubDownloadRequested()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: screen.embedded ? 16 : header.height + 8
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 8

        RowLayout {
            visible: screen.embedded
            Text {
                Layout.fillWidth: true
                text: local.pageTitle
                font.bold: true
                font.pixelSize: ThemeProvider.theme.titleMedium
                color: ThemeProvider.theme.onSurface
            }
            Button { text: "Import"; enabled: !local.importing; onClicked: dialogs.startImport() }
            Button { text: "Hugging Face"; onClicked: screen.hubDownloadRequested() }
        }
        RowLayout {
            Repeater {
                model: [{ value: "all", label: "All" }, { value: "gguf", label: "GGUF" }, { value: "mlx", label: "MLX" }]
                delegate: Button {
                    required property var modelData
                    text: modelData.label
                    checkable: true
                    checked: local.engineFilter === modelData.value
                    onClicked: local.engineFilter = modelData.value
                }
            }
        }
        Text {
            visible: local.machineLine !== ""
            text: local.machineLine
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurfaceVariant
        }
        TextField {
            Layout.fillWidth: true
            placeholderText: "Search models…"
            onTextChanged: local.searchText = text
        }
        RowLayout {
            Repeater {
                model: local.filters
                delegate: Button {
                    required property var modelData
                    text: modelData.label
                    checkable: true
                    checked: local.filterId === modelData.value
                    onClicked: local.filterId = modelData.value
                }
            }
            Item { Layout.fillWidth: true }
            CheckBox {
                visible: local.showSmallModelsSwitch
                text: "Small models"
                checked: local.showSmallModels
                onToggled: local.showSmallModels = checked
            }
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: local.loading
            running: visible
        }
        ListView {
            id: modelList
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !local.loading
            clip: true
            spacing: 8
            model: local.rows
            section.property: local.grouped ? "groupKey" : ""
            section.delegate: Column {
                required property string section
                readonly property var head: local.groupHeader(section)
                width: modelList.width
                topPadding: 8
                Text { text: head.title ?? section; font.bold: true; color: ThemeProvider.theme.onSurface }
                Text {
                    text: head.subtitle ?? ""
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: ThemeProvider.theme.onSurfaceVariant
                }
            }
            delegate: LocalModelRow {
                width: modelList.width
                onTapped: local.tapRow(modelId)
                onMenuChosen: function(value) {
                    if (value === "delete") dialogs.askDelete(modelId)
                    else local.menuAction(modelId, value)
                }
            }
        }
    }

    Button {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        visible: local.showDownloadButton
        text: "Download Model"
        onClicked: local.downloadPending()
    }
    // Inside the settings page the page's own pill shows the downloads.
    Loader {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        active: !screen.embedded
        sourceComponent: GlobalDownloadFAB {
            anchorY: header.height
            settingsProvider: screen.settingsProvider
        }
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
    Timer { id: noticeTimer; interval: 3000 }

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
