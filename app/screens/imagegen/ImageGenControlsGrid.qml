import QtQuick
import Parvel.App

// Steps, CFG, size, seed and batch size, then the sampler and scheduler choices.
Column {
    id: controls
    property ImageGenerationSettingsModel model: null
    readonly property var view: model ? model.sampling : ({})
    spacing: 12

    DesktopSettingsGrid {
        width: parent.width
        ImageGenTextField { model: controls.model; name: "steps"; numeric: true; label: AppLocalizations.current.text("steps") }
        ImageGenTextField { model: controls.model; name: "cfgScale"; numeric: true; label: AppLocalizations.current.text("cfgScale") }
        ImageGenTextField { model: controls.model; name: "width"; numeric: true; label: AppLocalizations.current.text("width") }
        ImageGenTextField { model: controls.model; name: "height"; numeric: true; label: AppLocalizations.current.text("height") }
        ImageGenTextField { model: controls.model; name: "seed"; numeric: true; label: AppLocalizations.current.text("seedLabel") }
        ImageGenTextField { model: controls.model; name: "batchSize"; numeric: true; label: AppLocalizations.current.text("batchSize") }
    }
    DesktopSettingsGrid {
        visible: controls.view.showSamplerGrid === true
        width: parent.width
        ImageGenChoice {
            objectName: "samplerChoice"
            visible: controls.view.showSamplerChoice === true
            label: AppLocalizations.current.text("sampler")
            entries: controls.view.samplerEntries ?? []
            value: controls.view.samplerValue ?? ""
            onChosen: v => controls.model.chooseSampler(v)
        }
        ImageGenChoice {
            objectName: "schedulerChoice"
            label: AppLocalizations.current.text("scheduler")
            entries: controls.view.schedulerEntries ?? []
            value: controls.view.schedulerValue ?? ""
            onChosen: v => controls.model.chooseScheduler(v)
        }
    }
}
