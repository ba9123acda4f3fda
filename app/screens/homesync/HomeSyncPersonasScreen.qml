import QtQuick
import QtQuick.Controls
import Parvel.App

// The personas that travel with home sync: this device's and the home host's,
// each with a tick.
GlassSettingsScaffold {
    id: screen
    property HomeSyncPersonasModel model: HomeSyncPersonasModel {}
    readonly property var t: AppLocalizations.texts
    readonly property color muted: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                           ThemeProvider.theme.onSurface.b, 0.62)
    title: t.homeSyncPersonasPickTitle ?? ""
    hasActions: true

    Component.onCompleted: model.load()

    Connections {
        target: screen.model
        function onToast(message, icon) {
            GlassToast.show(icon, message, icon === "error" ? ThemeProvider.theme.error : ThemeProvider.theme.primary)
        }
        function onFinished() { screen.back() }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: screen.model.loading
        running: visible
    }

    Flickable {
        anchors.fill: parent
        visible: !screen.model.loading
        contentHeight: form.height + 48
        clip: true
        Column {
            id: form
            x: 16 + Math.max(0, (parent.width - 32 - width) / 2)
            y: 16
            width: Math.min(720, parent.width - 32)
            spacing: 16
            Item {
                width: parent.width
                height: saveButton.height
                Text {
                    width: parent.width - saveButton.width - 12
                    anchors.verticalCenter: parent.verticalCenter
                    wrapMode: Text.WordWrap
                    text: screen.t.homeSyncPersonasPickSubtitle ?? ""
                    color: screen.muted
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                }
                ChatButton {
                    id: saveButton
                    objectName: "homeSyncPersonasSave"
                    anchors.right: parent.right
                    text: screen.t.homeSyncPersonasSave ?? ""
                    enabled: !screen.model.loading && !screen.model.saving
                    onClicked: screen.model.save()
                }
            }
            Text {
                visible: screen.model.reachError
                width: parent.width
                wrapMode: Text.WordWrap
                text: screen.t.homeSyncPersonasUnreachable ?? ""
                color: ThemeProvider.theme.error
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
            GlassSettingsCard {
                width: parent.width
                Column {
                    width: parent.width
                    Text {
                        visible: personaRows.count === 0
                        width: parent.width
                        padding: 16
                        wrapMode: Text.WordWrap
                        text: screen.t.homeSyncPersonasEmpty ?? ""
                        color: screen.muted
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodyMedium
                    }
                    Repeater {
                        id: personaRows
                        model: screen.model
                        delegate: HomeSyncPersonaTile {
                            required property int index
                            required property string name
                            required property string place
                            required property bool selected
                            required property color personaColor
                            required property bool hasColor
                            required property string avatarSource
                            width: parent.width
                            showDivider: index > 0
                            title: name
                            subtitle: place
                            checked: selected
                            avatarColor: hasColor ? Qt.rgba(personaColor.r, personaColor.g, personaColor.b, 0.85)
                                                  : ThemeProvider.theme.primary
                            pictureSource: avatarSource
                            onToggled: function(value) { screen.model.setSelected(index, value) }
                        }
                    }
                }
            }
        }
    }
}
