import QtQuick
import QtQuick.Controls
import Parvel.App

// "EPHEMERAL MCPs": the user's HTTP MCP servers, each with edit and delete,
// whether it answered when last checked or listed by a chat, a warning on a
// server whose key or headers cannot travel over plain http,
// and the buttons to add one or browse the examples.
Column {
    id: section
    objectName: "toolEphemeralSection"
    property ToolSettingsModel model: null
    signal infoRequested(string title, string info)
    signal editRequested(int index)
    signal addRequested()
    signal examplesRequested()
    spacing: 8

    function text(key) { return AppLocalizations.current.text(key) }
    function tint(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    ToolSectionHeader {
        width: section.width
        title: section.text("ephemeralMcpsSection")
        info: section.text("ephemeralMcpsInfo")
        onInfoRequested: function(t, i) { section.infoRequested(t, i) }
    }
    // Where these servers apply while the active server is not LM Studio.
    ToolNoteBox {
        objectName: "ephemeralRouteNote"
        visible: text.length > 0
        width: section.width
        icon: "info"
        text: section.model ? section.model.mcpRouteNote : ""
    }
    GlassSettingsCard {
        width: section.width
        Column {
            width: parent.width
            topPadding: 10
            bottomPadding: 10
            spacing: 4
            Rectangle {
                objectName: "perRequestWarning"
                visible: section.model ? section.model.mcpServers.length > 0 : false
                x: 12
                width: parent.width - 24
                height: strip.implicitHeight + 16
                radius: 8
                color: section.tint(ThemeProvider.theme.errorContainer, 0.2)
                Row {
                    id: strip
                    x: 10; y: 8
                    width: parent.width - 20
                    spacing: 8
                    AppIcon { name: "warning_amber"; size: 18; color: ThemeProvider.theme.error }
                    Text {
                        width: parent.width - 26
                        wrapMode: Text.Wrap
                        text: section.text("requiresPerRequestMcps")
                        color: ThemeProvider.theme.onSurface
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.labelSmall
                    }
                }
            }
            Repeater {
                model: section.model ? section.model.mcpServers : []
                delegate: Column {
                    required property var modelData
                    required property int index
                    width: section.width
                    DesktopPreferenceRow {
                        objectName: "serverRow_" + index
                        width: parent.width
                        icon: "dns"
                        title: modelData.label
                        subtitle: modelData.subtitle
                        Row {
                            spacing: 2
                            ToolIconButton {
                                objectName: "editServerButton"
                                icon: "edit"
                                onClicked: section.editRequested(index)
                            }
                            ToolIconButton {
                                objectName: "deleteServerButton"
                                icon: "delete_outline"
                                color: ThemeProvider.theme.error
                                onClicked: section.model.removeServer(index)
                            }
                        }
                    }
                    Text {
                        objectName: "serverStatus_" + index
                        visible: modelData.statusText.length > 0
                        x: 66
                        width: parent.width - 80
                        bottomPadding: 8
                        wrapMode: Text.Wrap
                        text: modelData.statusText
                        color: modelData.status === "failed" ? ThemeProvider.theme.error : ThemeProvider.theme.onSurfaceVariant
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.labelSmall
                    }
                    Text {
                        objectName: "serverPlainHttpWarning"
                        visible: modelData.warning
                        x: 66
                        width: parent.width - 80
                        bottomPadding: 8
                        wrapMode: Text.Wrap
                        text: section.model.plainHttpWarningText
                        color: ThemeProvider.theme.error
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.labelSmall
                    }
                }
            }
            Text {
                visible: section.model ? section.model.mcpServers.length === 0 : true
                leftPadding: 16; topPadding: 4; bottomPadding: 6
                text: section.text("noEphemeralMcps")
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
                font.italic: true
            }
            Item { width: 1; height: 4 }
            ToolOutlineButton {
                objectName: "addServerButton"
                x: 14
                width: parent.width - 28
                icon: "add"
                text: section.text("addHttpMcpServer")
                onClicked: section.addRequested()
            }
            ToolOutlineButton {
                objectName: "browseExamplesButton"
                x: 6
                outlined: false
                text: section.text("browseExampleMcps")
                onClicked: section.examplesRequested()
            }
        }
    }
}
