import QtQuick
import QtQuick.Controls
import Parvel.App

// The persona's image seed: random (the global setting) or a fixed number.
Loader {
    id: section
    property PersonaEditorModel model: null
    active: model !== null
    sourceComponent: Row {
        spacing: 8
        PersonaNote { anchors.verticalCenter: parent.verticalCenter; text: AppLocalizations.current.text("imageGenSeedLabel") + ": " + section.model.seedSubtitle }
        PersonaTextField {
            id: seedField
            anchors.verticalCenter: parent.verticalCenter
            width: 160
            hint: AppLocalizations.current.text("seedValueHint")
            text: section.model.seedText
            property string typed: section.model.seedText
            // Digits only.
            onEdited: function(value) { typed = value.replace(/[^0-9]/g, "") }
        }
        PersonaTextButton { anchors.verticalCenter: parent.verticalCenter; text: AppLocalizations.current.text("setLabel"); onClicked: section.model.setSeedText(seedField.typed) }
        PersonaIconButton {
            visible: section.model.hasFixedSeed
            icon: "close"
            tooltip: AppLocalizations.current.text("resetToGlobal")
            onClicked: section.model.clearSeed()
        }
    }
}
