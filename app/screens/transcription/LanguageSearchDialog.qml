import QtQuick
import QtQuick.Controls
import Parvel.App

// The searchable list of transcription languages; choosing a row closes it
// with that language's code.
ThemedDialog {
    id: search
    property string currentCode: "auto"
    signal chosen(string code)
    modal: true
    anchors.centerIn: Overlay.overlay
    title: AppLocalizations.current.text("transcriptionLanguage")
    standardButtons: Dialog.Cancel
    // Only for its list of languages; it plays nothing.
    TranscribeConfigModel { id: languages }
    onAboutToShow: {
        field.text = ""
        field.forceActiveFocus()
    }

    Item {
        implicitWidth: 360
        implicitHeight: 420
        TextField {
            id: field
            objectName: "languageSearchField"
            width: parent.width
            placeholderText: AppLocalizations.current.text("searchLanguages")
        }
        ListView {
            objectName: "languageList"
            anchors.top: field.bottom
            anchors.topMargin: 8
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            model: languages.languageRows(field.text)
            delegate: RadioDelegate {
                required property var modelData
                width: ListView.view.width
                checked: modelData.code === search.currentCode
                text: modelData.subtitle.length > 0 ? modelData.name + "  ·  " + modelData.subtitle : modelData.name
                onClicked: {
                    search.chosen(modelData.code)
                    search.close()
                }
            }
        }
    }
}
