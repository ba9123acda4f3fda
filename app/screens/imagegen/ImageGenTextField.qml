import QtQuick
import QtQuick.Controls
import Parvel.App

// A labelled text field over one of the page model's texts; every edit goes to
// the model, which stores the value when it fits.
Column {
    id: field
    property ImageGenerationSettingsModel model: null
    property string name: ""
    property string label: ""
    property string hint: ""
    property bool numeric: false
    property alias enabledField: input.enabled
    signal submitted()
    spacing: 4

    Text {
        visible: field.label.length > 0
        text: field.label
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.labelMedium
        color: ThemeProvider.theme.onSurfaceVariant
    }
    TextField {
        id: input
        objectName: "field_" + field.name
        width: field.width
        placeholderText: field.hint
        inputMethodHints: field.numeric ? Qt.ImhFormattedNumbersOnly : Qt.ImhNone
        text: field.model ? (field.model.texts[field.name] ?? "") : ""
        onTextEdited: if (field.model) field.model.setText(field.name, text)
        onAccepted: field.submitted()
    }
}
