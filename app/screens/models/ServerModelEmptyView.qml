import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// No row to show: the list's failure when it failed, "No models found" when
// the search or a filter hides every model, else the empty text (and for
// Ollama the offer to pull a model).
Item {
    id: empty
    property ServerModelManagementModel manager: null
    signal pullRequested()

    readonly property bool failed: manager !== null && manager.listError !== ""
    readonly property bool filteredOut: manager !== null && !failed && manager.hasModels

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(420, empty.width - 32)
        spacing: 12
        Text {
            font: ThemeProvider.theme.font
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: empty.manager === null ? ""
                  : empty.failed ? empty.manager.listError
                  : empty.filteredOut ? (AppLocalizations.texts.hfNoModelsFound ?? "")
                  : empty.manager.emptyText
            color: empty.failed ? ThemeProvider.theme.error : ThemeProvider.theme.onSurfaceVariant
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            visible: empty.failed
            text: AppLocalizations.texts.refreshModels ?? ""
            onClicked: empty.manager.refresh()
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            visible: empty.manager !== null && empty.manager.ollamaMode && !empty.failed && !empty.filteredOut
            text: AppLocalizations.texts.serverModelPullAModel ?? ""
            onClicked: empty.pullRequested()
        }
    }
}
