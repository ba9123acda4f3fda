import QtQuick
import QtQuick.Controls
import Parvel.App

// "BUILT-IN TOOLS": web search and, when a sandbox is configured, the code
// sandbox side by side on wide layouts; for advanced users the SearXNG row.
ToolSection {
    id: section
    objectName: "toolBuiltInSection"
    property ToolSettingsModel model: null
    property bool wide: false
    signal editSearxng()

    function text(key) { return AppLocalizations.current.text(key) }

    title: text("builtInToolsSection").toUpperCase()
    info: model && model.advanced ? text("builtInToolsInfo") : ""

    property Item webRow: ToolSwitchRow {
        objectName: "webSearchRow"
        icon: "travel_explore"
        title: section.text("webSearch")
        subtitle: section.model ? section.model.webSearchSubtitle : ""
        on: section.model ? section.model.webSearch : false
        switchEnabled: section.model ? section.model.webSearchAvailable : false
        switchName: "webSearchSwitch"
        onSwitched: function(value) { section.model.setWebSearch(value) }
    }
    property Item sandboxRow: ToolSwitchRow {
        objectName: "codeSandboxRow"
        visible: section.model ? section.model.codeSandboxShown : false
        icon: "terminal"
        title: section.text("codeSandbox")
        subtitle: section.text("codeSandboxSubtitle")
        on: section.model ? section.model.codeSandbox : false
        switchName: "codeSandboxSwitch"
        onSwitched: function(value) { section.model.setCodeSandbox(value) }
    }

    DesktopSettingsGrid {
        id: grid
        width: parent.width
        columnGap: 16
        rowGap: 12
        minimumColumnWidth: 280
        cards: section.model && section.model.codeSandboxShown ? [section.webRow, section.sandboxRow] : [section.webRow]
    }
    ToolRowDivider {
        visible: searxngRow.visible
        wide: section.wide
    }
    DesktopPreferenceRow {
        id: searxngRow
        objectName: "searxngRow"
        visible: section.model ? section.model.advanced : false
        icon: "manage_search"
        title: "SearXNG"
        subtitle: section.model ? section.model.searxngSubtitle : ""
        Row {
            spacing: 4
            ToolIconButton {
                objectName: "editSearxngButton"
                anchors.verticalCenter: parent.verticalCenter
                icon: "edit"
                tooltip: section.text("editSearxng")
                onClicked: section.editSearxng()
            }
            Switch {
                id: searxngSwitch
                objectName: "searxngSwitch"
                anchors.verticalCenter: parent.verticalCenter
                checked: section.model ? section.model.searxngActive : false
                onToggled: {
                    const value = checked
                    checked = Qt.binding(function() { return section.model ? section.model.searxngActive : false })
                    if (!section.model.setSearxngSwitch(value)) {
                        GlassToast.show("info", section.text("searxngConfigureFirst"))
                        section.editSearxng()
                    }
                }
            }
        }
    }
}
