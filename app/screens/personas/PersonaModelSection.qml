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
        // Preferred model (persona mode).
        Row {
            visible: section.model.personaMode
            spacing: 8
            PersonaNote { anchors.verticalCenter: parent.verticalCenter; text: section.model.preferredModelSubtitle }
            PersonaIconButton { objectName: "choosePreferredModel"; icon: "arrow_drop_down"; onClicked: providerMenu.popup() }
            PersonaIconButton { visible: section.model.hasPreferredChoice; icon: "close"; onClicked: section.model.clearPreferredModel() }
        }
        Menu {
            id: providerMenu
            MenuItem {
                text: "LM Studio"
                onTriggered: { modelMenu.kind = "lmStudio"; modelMenu.providerId = ""; modelMenu.entries = section.model.bindableModels; modelMenu.popup() }
            }
            MenuItem {
                text: AppLocalizations.texts.onDeviceProviderLabel
                onTriggered: { modelMenu.kind = ""; modelMenu.providerId = ""; modelMenu.entries = section.model.onDeviceModels; modelMenu.popup() }
            }
            Repeater {
                model: section.model.providerChoices
                delegate: MenuItem {
                    required property var modelData
                    text: modelData.name
                    onTriggered: { modelMenu.kind = modelData.kind; modelMenu.providerId = modelData.id; modelMenu.entries = []; section.model.loadProviderModels(modelData.id); modelMenu.popup() }
                }
            }
        }
        Menu {
            id: modelMenu
            property string kind: ""
            property string providerId: ""
            property var entries: []
            Repeater {
                model: modelMenu.entries
                delegate: MenuItem {
                    required property var modelData
                    text: modelData.title || modelData.id
                    onTriggered: section.model.choosePreferredModel(modelData.kind || modelMenu.kind, modelMenu.providerId, modelData.id)
                }
            }
        }
        Connections {
            target: section.model
            function onProviderModelsLoaded(providerId, ids, error) {
                if (providerId !== modelMenu.providerId) return
                modelMenu.entries = ids.map(function(id) { return { id: id, title: id } })
            }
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
