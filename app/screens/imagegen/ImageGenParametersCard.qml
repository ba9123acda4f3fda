import QtQuick
import QtQuick.Controls
import Parvel.App

// "Generation Parameters": folded at first; the negative prompt, the controls
// (for servers other than ComfyUI, whose section has its own), faces and tiling,
// and the reset.
GlassSettingsCard {
    id: card
    property ImageGenerationSettingsModel model: null
    readonly property var view: model ? model.view : ({})
    property bool expanded: false
    padding: 16

    Column {
        width: parent.width
        spacing: 12
        DesktopPreferenceRow {
            objectName: "parametersHeader"
            width: parent.width
            icon: "tune"
            title: AppLocalizations.current.text("generationParameters")
            subtitle: "Steps, size, sampler, and more"
            tappable: true
            onTapped: card.expanded = !card.expanded
            AppIcon { name: card.expanded ? "expand_less" : "expand_more"; size: 22; color: ThemeProvider.theme.onSurfaceVariant }
        }
        Column {
            visible: card.expanded
            width: parent.width
            spacing: 12
            ImageGenToggleRow {
                visible: card.view.comfy === true
                width: parent.width
                icon: "block"
                title: AppLocalizations.current.text("comfyUiUseNegativePromptTitle")
                subtitle: AppLocalizations.current.text("comfyUiUseNegativePromptSubtitle")
                checked: card.view.useNegativePrompt === true
                onToggled: on => card.model.setToggle("useNegativePrompt", on)
            }
            Column {
                visible: card.view.showNegativePrompt === true
                width: parent.width
                spacing: 4
                Text { text: AppLocalizations.current.text("negativePrompt"); font.pixelSize: ThemeProvider.theme.labelMedium; color: ThemeProvider.theme.onSurfaceVariant }
                TextArea {
                    objectName: "negativePrompt"
                    width: parent.width
                    wrapMode: TextArea.Wrap
                    text: card.model ? (card.model.texts.negativePrompt ?? "") : ""
                    onTextChanged: if (activeFocus && card.model) card.model.setText("negativePrompt", text)
                }
            }
            ImageGenControlsGrid { visible: card.view.comfy !== true; width: parent.width; model: card.model }
            DesktopSettingsGrid {
                width: parent.width
                ImageGenToggleRow {
                    icon: "face_retouching_natural"
                    title: AppLocalizations.current.text("restoreFaces")
                    subtitle: "Fix faces in generated images"
                    checked: card.view.restoreFaces === true
                    onToggled: on => card.model.setToggle("restoreFaces", on)
                }
                ImageGenToggleRow {
                    icon: "grid_on"
                    title: AppLocalizations.current.text("tiling")
                    subtitle: "Generate seamless tileable textures"
                    checked: card.view.tiling === true
                    onToggled: on => card.model.setToggle("tiling", on)
                }
            }
            Button {
                objectName: "resetToDefaults"
                text: AppLocalizations.current.text("resetToDefaults")
                onClicked: card.model.resetToDefaults()
            }
        }
    }
}
