import QtQuick
import Parvel.App

// The two-segment switch between text chat and voice mode. Every tap reports
// the segment's mode, also when it is already selected.
Rectangle {
    id: toggle
    property bool voiceMode: false
    property bool desktopShell: true
    signal modeRequested(bool voice)
    readonly property bool dark: ThemeProvider.theme.dark

    height: 50
    width: segments.implicitWidth + 8
    radius: 25
    color: desktopShell ? Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.06)
                        : Qt.rgba(1, 1, 1, dark ? 0.08 : 0.55)
    border.width: desktopShell ? 0 : 1
    border.color: Qt.rgba(1, 1, 1, dark ? 0.16 : 0.7)

    Row {
        id: segments
        anchors.centerIn: parent
        Repeater {
            model: [
                { voice: false, icon: "chat_bubble", label: AppLocalizations.texts.chatTab ?? "" },
                { voice: true, icon: "graphic_eq", label: AppLocalizations.texts.voiceTab ?? "" }
            ]
            delegate: Rectangle {
                required property var modelData
                readonly property bool selected: modelData.voice === toggle.voiceMode
                height: 42
                width: content.implicitWidth + 24
                radius: 21
                color: selected ? (toggle.dark ? Qt.rgba(1, 1, 1, 0.14) : "white") : "transparent"
                Behavior on color { ColorAnimation { duration: 180; easing.type: Easing.OutCubic } }
                Row {
                    id: content
                    anchors.centerIn: parent
                    spacing: 6
                    AppIcon { name: modelData.icon; size: 16; color: label.color; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        id: label
                        text: modelData.label
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodyMedium
                        font.weight: Font.DemiBold
                        color: parent.parent.selected ? ThemeProvider.theme.onSurface
                                                      : Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.55)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TapHandler { onTapped: toggle.modeRequested(modelData.voice) }
                KeyTap { onActivated: toggle.modeRequested(modelData.voice) }
            }
        }
    }
}
