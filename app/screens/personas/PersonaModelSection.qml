import QtQuick
import QtQuick.Controls
import Parvel.App

// Persona mode: the preferred back-end and model (with its own parameters);
// otherwise the binding of the prompt to certain models.
Loader {
    id: section
    property PersonaEditorModel model: null
    active: model !== null
    sourceComponent: Column {
        width: section.width
        spacing: 8
        // Preferred model (persona mode): a row that opens the chooser.
        Row {
            visible: section.model.personaMode
            spacing: 8
            PersonaNote { anchors.verticalCenter: parent.verticalCenter; text: section.model.preferredModelSubtitle }
            PersonaIconButton {
                objectName: "choosePreferredModel"
                icon: "arrow_drop_down"
                tooltip: AppLocalizations.current.text("preferredModelLabel")
                onClicked: modelSheet.openPicker()
            }
            PersonaIconButton { visible: section.model.hasPreferredChoice; icon: "close"; onClicked: section.model.clearPreferredModel() }
        }
        PersonaModelPickerSheet {
            id: modelSheet
            editor: section.model
        }
        PersonaSwitchRow {
            visible: section.model.personaMode && section.model.hasPreferredModel
            width: parent.width
            title: AppLocalizations.current.text("personaUseCustomParams")
            subtitle: AppLocalizations.current.text("personaUseCustomParamsSubtitle")
            checked: section.model.useCustomParams
            onToggled: function(on) { section.model.useCustomParams = on }
        }
        PersonaTextButton {
            visible: section.model.personaMode && section.model.hasPreferredModel && section.model.useCustomParams
            text: AppLocalizations.current.text("personaAdjustParams")
            onClicked: section.model.openParamsDialog()
        }
        // Model binding (plain prompts).
        PersonaSwitchRow {
            visible: !section.model.personaMode
            objectName: "bindModels"
            width: parent.width
            title: AppLocalizations.current.text("bindToModels")
            subtitle: AppLocalizations.current.text("bindToModelsSubtitle")
            checked: section.model.bindToModels
            onToggled: function(on) { section.model.bindToModels = on }
        }
        PersonaNote {
            visible: !section.model.personaMode && section.model.bindToModels && !section.model.hasChatModels
            width: parent.width
            wrapMode: Text.Wrap
            text: AppLocalizations.current.text("noModelsLoaded")
        }
        Repeater {
            model: !section.model.personaMode && section.model.bindToModels ? section.model.bindableModels : []
            delegate: PersonaChoiceRow {
                required property var modelData
                width: parent.width
                multiple: true
                title: modelData.title
                subtitle: modelData.subtitle
                checked: section.model.boundModelIds.indexOf(modelData.id) >= 0
                onClicked: section.model.toggleBoundModel(modelData.id)
            }
        }
    }
}
