import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// Pulls a model onto the Ollama server: a catalogue entry or a name typed by
// the user, then the progress as Ollama reports it. While a pull runs the sheet
// stays open until it ends or the user cancels it.
Popup {
    id: sheet
    padding: 20
    background: DialogSurface {}
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    property ServerModelManagementModel manager: null
    readonly property bool pulling: manager !== null && manager.pullRunning
    modal: true
    closePolicy: pulling ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    width: Math.min(520, (parent ? parent.width : 520) - 32)
    height: pulling ? implicitHeight : Math.round((parent ? parent.height : 600) * 0.85)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    onClosed: searchField.text = ""
    // The pull's end closes the sheet: its result shows on the page, which the
    // sheet's dim layer would cover.
    onPullingChanged: if (!pulling && opened) close()

    function pull(tag) {
        if (sheet.manager && sheet.manager.startOllamaPull(tag)) nameField.text = ""
    }

    OllamaCatalogModel {
        id: catalog
        query: searchField.text
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        Text {
            text: sheet.pulling ? AppLocalizations.current.format("serverModelPulling", { tag: sheet.manager.pullTag })
                                 : (AppLocalizations.texts.serverModelPullTooltip ?? "")
            font.bold: true
            font.pixelSize: ThemeProvider.theme.titleMedium
            color: ThemeProvider.theme.onSurface
        }
        Text {
            Layout.fillWidth: true
            visible: !sheet.pulling
            wrapMode: Text.Wrap
            text: AppLocalizations.texts.serverModelPullHint ?? ""
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurfaceVariant
        }
        TextField {
            id: nameField
            objectName: "ollamaPullName"
            Layout.fillWidth: true
            visible: !sheet.pulling
            placeholderText: AppLocalizations.texts.serverModelPullPlaceholder ?? ""
            onAccepted: sheet.pull(text)
        }
        Button {
            visible: !sheet.pulling
            text: AppLocalizations.texts.serverModelPullCustom ?? ""
            onClicked: sheet.pull(nameField.text)
        }
        Button {
            visible: !sheet.pulling
            flat: true
            text: AppLocalizations.current.format("serverModelPullBrowse", { site: sheet.manager ? sheet.manager.libraryUrl.replace("https://", "") : "" })
            onClicked: if (sheet.manager) Qt.openUrlExternally(sheet.manager.libraryUrl)
        }
        TextField {
            id: searchField
            Layout.fillWidth: true
            visible: !sheet.pulling
            placeholderText: AppLocalizations.texts.serverModelPullSearch ?? ""
        }
        ListView {
            id: catalogList
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !sheet.pulling
            clip: true
            model: catalog
            delegate: ModelRowLikeOllama {
                // The roles arrive through `model`: roles declared as
                // properties would hide the row's properties of the same names.
                required property var model
                width: catalogList.width
                tag: model.tag
                name: model.title
                description: model.description
                category: model.category
                sizeLabel: model.sizeLabel
                onChosen: function(chosenTag) { sheet.pull(chosenTag) }
            }
        }
        ProgressBar {
            Layout.fillWidth: true
            visible: sheet.pulling
            indeterminate: sheet.pulling && sheet.manager.pullFraction < 0
            value: sheet.pulling ? Math.max(0, sheet.manager.pullFraction) : 0
        }
        Text {
            font: ThemeProvider.theme.font
            visible: sheet.pulling
            text: sheet.pulling ? sheet.manager.pullStatus + (sheet.manager.pullPercentText !== "" ? "  " + sheet.manager.pullPercentText : "") : ""
            color: ThemeProvider.theme.onSurfaceVariant
        }
        Button {
            objectName: "pullCancelButton"
            Layout.alignment: Qt.AlignRight
            visible: sheet.pulling
            flat: true
            text: AppLocalizations.current.text("cancel")
            onClicked: sheet.manager.cancelOllamaPull()
        }
    }
}
