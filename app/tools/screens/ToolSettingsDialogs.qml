import QtQuick
import Parvel.App

// The dialogs of the tools page, each made on its first use.
Item {
    id: dialogs
    property ToolSettingsModel model: null

    function showInfo(title, text) { info.active = true; info.item.openWith(title, text) }
    function showServer(index) { server.active = true; server.item.openFor(index) }
    function showIntegrated(name) { integrated.active = true; integrated.item.openFor(name) }
    function showExamples() { examples.active = true; examples.item.open() }
    function showImport() { importer.active = true; importer.item.openNow() }
    function showSearchConfig() { searchConfig.active = true; searchConfig.item.openNow() }
    function showToolGuide() { toolGuide.active = true; toolGuide.item.open() }
    function showSearxngGuide() { searxngGuide.active = true; searxngGuide.item.open() }

    Loader { id: info; objectName: "infoDialogLoader"; active: false; sourceComponent: ToolInfoDialog {} }
    Loader { id: server; objectName: "serverDialogLoader"; active: false; sourceComponent: ToolServerDialog { model: dialogs.model } }
    Loader { id: integrated; objectName: "integratedDialogLoader"; active: false; sourceComponent: ToolIntegratedDialog { model: dialogs.model } }
    Loader { id: examples; objectName: "examplesDialogLoader"; active: false; sourceComponent: ToolExamplesDialog { model: dialogs.model } }
    Loader { id: importer; objectName: "importDialogLoader"; active: false; sourceComponent: ToolImportDialog { model: dialogs.model } }
    Loader { id: searchConfig; objectName: "searchConfigDialogLoader"; active: false; sourceComponent: ToolSearchConfigDialog { model: dialogs.model } }
    Loader { id: toolGuide; objectName: "toolGuideDialogLoader"; active: false; sourceComponent: ToolGuideDialog {} }
    Loader { id: searxngGuide; objectName: "searxngGuideDialogLoader"; active: false; sourceComponent: ToolSearxngGuideDialog { model: dialogs.model } }
}
