import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// No rows: the list's failure when it failed, else the empty text (and for
// Ollama the offer to pull a model).
Item {
    id: empty
    property ServerModelManagementModel manager: null
    signal pullRequested()

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12
        Text {
            Layout.maximumWidth: 420
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: empty.manager ? (empty.manager.listError !== "" ? empty.manager.listError : empty.manager.emptyText) : ""
            color: empty.manager && empty.manager.listError !== "" ? ThemeProvider.theme.error
                                                                    : ThemeProvider.theme.onSurfaceVariant
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            visible: empty.manager !== null && empty.manager.listError !== ""
            text: AppLocalizations.texts.refreshModels ?? ""
            onClicked: empty.manager.refresh()
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            visible: empty.manager !== null && empty.manager.ollamaMode && empty.manager.listError === ""
            text: "Pull a model"
            onClicked: empty.pullRequested()
        }
    }
}
