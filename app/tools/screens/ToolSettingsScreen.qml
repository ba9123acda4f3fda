import QtQuick
import QtQuick.Controls
import Parvel.App

// The Tools Calling page: tool switches, SearXNG, the two MCP sections, the
// tool-call limit, structured output, reasoning and the guides. Every row
// reads ToolSettingsModel, which follows the settings owner; the dialogs are
// made on first use. `embedded` is the settings pane form; otherwise a page.
GlassSettingsScaffold {
    id: screen
    objectName: "toolSettingsScreen"
    property SettingsProvider settingsProvider: null
    readonly property ToolSettingsModel model: tools
    readonly property bool wide: AdaptiveLayout.isTabletClassLayout(width)
    title: text("toolsCallingTitle")
    hasActions: true

    function text(key) { return AppLocalizations.current.text(key) }
    function upper(key) { return text(key).toUpperCase() }

    ToolSettingsModel {
        id: tools
        settingsProvider: screen.settingsProvider
        onServerUnreachable: function(message) { GlassToast.show("error", message) }
    }
    ToolSettingsDialogs {
        id: dialogs
        objectName: "toolSettingsDialogs"
        model: tools
    }

    Flickable {
        id: flick
        objectName: "toolSettingsList"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentHeight: form.y + form.implicitHeight + 36
        ScrollBar.vertical: ScrollBar {}

        DesktopSettingsForm {
            id: form
            maximumWidth: 880
            x: screen.wide ? 0 : 16
            y: screen.wide ? 12 : 20
            width: flick.width - 2 * x
            Column {
                id: sections
                width: parent.width
                spacing: 20

                ToolSection {
                    objectName: "toolCallingSection"
                    visible: tools.advanced
                    width: sections.width
                    title: screen.upper("toolCallingSection")
                    ToolSwitchRow {
                        icon: "build_circle"
                        title: screen.text("enableToolCallingAndMcps")
                        subtitle: screen.text("enableToolCallingSubtitle")
                        on: tools.toolUse
                        switchName: "toolUseSwitch"
                        onSwitched: function(value) { tools.setToolUse(value) }
                    }
                }
                SettingsTwoColumn {
                    id: topPair
                    visible: tools.toolSectionsShown
                    width: sections.width
                    gap: second ? 28 : 0
                    secondFlex: second ? 1 : 0
                    first: ToolBuiltInSection {
                        model: tools
                        wide: screen.wide
                        onInfoRequested: function(t, i) { dialogs.showInfo(t, i) }
                        onEditSearxng: dialogs.showSearchConfig()
                    }
                    second: screen.wide && tools.advanced ? limitWide.item : null
                }
                Loader {
                    id: limitWide
                    active: screen.wide && tools.advanced
                    visible: false
                    sourceComponent: limitSection
                }
                ToolIntegratedSection {
                    visible: tools.advanced && tools.toolSectionsShown
                    width: sections.width
                    model: tools
                    onInfoRequested: function(t, i) { dialogs.showInfo(t, i) }
                    onEditRequested: function(name) { dialogs.showIntegrated(name) }
                    onAddRequested: dialogs.showIntegrated("")
                    onImportRequested: dialogs.showImport()
                }
                ToolEphemeralSection {
                    visible: tools.advanced && tools.toolSectionsShown
                    width: sections.width
                    model: tools
                    onInfoRequested: function(t, i) { dialogs.showInfo(t, i) }
                    onEditRequested: function(index) { dialogs.showServer(index) }
                    onAddRequested: dialogs.showServer(-1)
                    onExamplesRequested: dialogs.showExamples()
                }
                Loader {
                    objectName: "toolLimitNarrow"
                    active: !screen.wide && tools.advanced && tools.toolSectionsShown
                    visible: active
                    width: sections.width
                    sourceComponent: limitSection
                }
                ToolSection {
                    objectName: "toolAdvancedSection"
                    visible: tools.advanced
                    width: sections.width
                    title: screen.upper("advancedSection")
                    DesktopSettingsGrid {
                        width: parent.width
                        columnGap: 16
                        rowGap: 12
                        minimumColumnWidth: 280
                        ToolSwitchRow {
                            icon: "data_object"
                            title: screen.text("structuredOutput")
                            subtitle: screen.text("structuredOutputSubtitle")
                            on: tools.structuredOutput
                            switchName: "structuredOutputSwitch"
                            onSwitched: function(value) { tools.setStructuredOutput(value) }
                        }
                        ToolReasoningRow { model: tools }
                    }
                }
                ToolSection {
                    objectName: "toolHelpSection"
                    visible: tools.advanced
                    width: sections.width
                    title: screen.upper("helpSection")
                    DesktopPreferenceRow {
                        objectName: "toolGuideRow"
                        icon: "school"
                        title: screen.text("toolCallingGuide")
                        subtitle: screen.text("toolCallingGuideSubtitle")
                        tappable: true
                        onTapped: dialogs.showToolGuide()
                        AppIcon { name: "chevron_right"; size: 22; color: ThemeProvider.theme.onSurfaceVariant }
                    }
                    ToolRowDivider { wide: screen.wide }
                    DesktopPreferenceRow {
                        objectName: "searxngGuideRow"
                        icon: "travel_explore"
                        title: screen.text("searxngSetupGuide")
                        subtitle: screen.text("searxngSetupGuideSubtitle")
                        tappable: true
                        onTapped: dialogs.showSearxngGuide()
                        AppIcon { name: "chevron_right"; size: 22; color: ThemeProvider.theme.onSurfaceVariant }
                    }
                }
            }
        }
    }

    Component {
        id: limitSection
        ToolSection {
            objectName: "toolLimitSection"
            title: "TOOL CALL LIMIT"
            ToolSwitchRow {
                icon: "all_inclusive"
                title: screen.text("unlimitedToolCalls")
                subtitle: tools.unlimitedSubtitle
                on: tools.unlimitedToolCalls
                switchName: "unlimitedToolCallsSwitch"
                onSwitched: function(value) { tools.setUnlimitedToolCalls(value) }
            }
        }
    }
}
