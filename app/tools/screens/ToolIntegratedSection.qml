import QtQuick
import QtQuick.Controls
import Parvel.App

// "INTEGRATED MCPs": the names of LM Studio's own MCP plug-ins with their
// switches, the warning while no API token is set, and the add/import buttons.
Column {
    id: section
    objectName: "toolIntegratedSection"
    property ToolSettingsModel model: null
    signal infoRequested(string title, string info)
    signal editRequested(string name)
    signal addRequested()
    signal importRequested()
    spacing: 8

    function text(key) { return AppLocalizations.current.text(key) }
    function tint(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    ToolSectionHeader {
        width: section.width
        title: section.text("integratedMcpsSection")
        info: section.text("integratedMcpsInfo")
        onInfoRequested: function(t, i) { section.infoRequested(t, i) }
    }
    // Where these servers apply while the active server is not LM Studio.
    ToolNoteBox {
        objectName: "integratedRouteNote"
        visible: text.length > 0
        width: section.width
        icon: "info"
        text: section.model ? section.model.integratedRouteNote : ""
    }
    GlassSettingsCard {
        objectName: "integratedAuthWarning"
        visible: section.model ? section.model.integratedAuthWarning : false
        width: section.width
        padding: 12
        Row {
            width: parent.width
            spacing: 10
            AppIcon { name: "lock"; size: 18; color: ThemeProvider.theme.error }
            Text {
                width: parent.width - 28
                wrapMode: Text.Wrap
                text: section.text("integratedMcpsAuthRequired")
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.labelSmall
            }
        }
    }
    GlassSettingsCard {
        width: section.width
        Column {
            width: parent.width
            bottomPadding: 12
            Text {
                visible: section.model ? section.model.integratedMcps.length === 0 : true
                leftPadding: 16; topPadding: 14; bottomPadding: 6
                text: section.text("noIntegratedMcps")
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
                font.italic: true
            }
            Repeater {
                model: section.model ? section.model.integratedMcps : []
                delegate: DesktopPreferenceRow {
                    required property var modelData
                    objectName: "integratedRow_" + modelData.name
                    width: section.width
                    icon: "extension"
                    title: modelData.name
                    subtitle: modelData.subtitle
                    tappable: true
                    onTapped: section.editRequested(modelData.name)
                    Row {
                        spacing: 2
                        ToolIconButton {
                            visible: !section.model.hasApiToken
                            anchors.verticalCenter: parent.verticalCenter
                            icon: "help_outline"
                            color: section.tint(ThemeProvider.theme.error, 0.7)
                            tooltip: section.text("setApiTokenTooltip")
                        }
                        ToolIconButton {
                            anchors.verticalCenter: parent.verticalCenter
                            icon: "edit"
                            tooltip: section.text("editMcpTooltip")
                            onClicked: section.editRequested(modelData.name)
                        }
                        Switch {
                            objectName: "integratedSwitch"
                            anchors.verticalCenter: parent.verticalCenter
                            enabled: section.model.hasApiToken
                            checked: modelData.checked
                            onToggled: section.model.toggleIntegrated(modelData.name)
                        }
                        ToolIconButton {
                            anchors.verticalCenter: parent.verticalCenter
                            icon: "delete_outline"
                            color: ThemeProvider.theme.error
                            onClicked: section.model.removeIntegrated(modelData.name)
                        }
                    }
                }
            }
            Row {
                x: 14
                topPadding: 6
                spacing: 10
                readonly property real half: (section.width - 28 - spacing) / 2
                ToolOutlineButton {
                    objectName: "addIntegratedButton"
                    width: parent.half
                    icon: "add"
                    text: section.text("addManually")
                    onClicked: section.addRequested()
                }
                ToolOutlineButton {
                    objectName: "importMcpJsonButton"
                    width: parent.half
                    icon: "upload_file"
                    text: section.text("importMcpJson")
                    onClicked: section.importRequested()
                }
            }
        }
    }
}
