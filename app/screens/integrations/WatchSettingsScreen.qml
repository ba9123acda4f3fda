import QtQuick
import QtQuick.Controls
import Parvel.App

// The companion watch app's two switches. No navigation of this desktop build
// opens it; the watch itself is absent here.
GlassSettingsScaffold {
    id: screen
    property SettingsProvider settingsProvider: null
    embedded: true
    title: "Apple Watch"

    WatchSettingsModel {
        id: watch
        settingsProvider: screen.settingsProvider
    }

    Flickable {
        id: list
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        DesktopSettingsForm {
            y: 20
            width: list.width
            implicitHeight: column.implicitHeight
            Column {
                id: column
                x: 16
                width: parent.width - 32
                spacing: 12
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "These apply on the watch as soon as the iPhone can reach it."
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                }
                GlassSettingsCard {
                    width: parent.width
                    height: rows.implicitHeight + 8
                    Column {
                        id: rows
                        y: 4
                        width: parent.width
                        DesktopPreferenceRow {
                            icon: "face"
                            title: "Show personas"
                            subtitle: "The persona row on the watch home screen. Off removes that row completely."
                            Switch {
                                objectName: "watchShowPersonas"
                                checked: watch.showPersonas
                                onToggled: watch.setShowPersonas(checked)
                            }
                        }
                        DesktopPreferenceRow {
                            icon: "chat_bubble"
                            title: "Assistant bubbles"
                            subtitle: "Assistant replies sit in a bubble. Off lets them run the full width of the watch."
                            Switch {
                                objectName: "watchAssistantInBubble"
                                checked: watch.assistantInBubble
                                onToggled: watch.setAssistantInBubble(checked)
                            }
                        }
                    }
                }
            }
        }
    }
}
