import QtQuick
import QtQuick.Controls
import Parvel.App

// "Connect with phone": lets phones use this computer's models, image and
// speech servers. Embedded in the settings it has no header; as a page of its
// own (the tray's "Share with Phone…") it has a title and a back button.
GlassSettingsScaffold {
    id: screen
    objectName: "desktopHostScreen"
    property SettingsProvider settingsProvider: null
    readonly property alias model: hostModel
    title: "Connect with phone"

    DesktopHostScreenModel {
        id: hostModel
        settingsProvider: screen.settingsProvider
        active: screen.visible
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: form.implicitHeight + 36
        clip: true
        ScrollBar.vertical: ScrollBar {}
        DesktopSettingsForm {
            id: form
            width: parent.width
            maximumWidth: 1040
            implicitHeight: body.implicitHeight + (wide ? 12 : 20)
            Column {
                id: body
                x: form.wide ? 0 : 16
                y: form.wide ? 12 : 20
                width: parent.width - 2 * x
                spacing: 24

                Text {
                    width: parent.width
                    text: "Let Parvel on your phone use models, image gen, and TTS on this computer — same role as Parvel Connect."
                    wrapMode: Text.Wrap
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                }

                // Sharing: connect, keep-awake and services beside the QR and security.
                SettingsTwoColumn {
                    id: sharingColumns
                    width: parent.width
                    firstFlex: 3
                    secondFlex: 2
                    first: sharingLeft
                    second: sharingRight
                }
                Column {
                    id: sharingLeft
                    spacing: 16
                    DesktopHostConnectCard { width: parent.width; model: hostModel }
                    DesktopHostKeepAwakeCard { width: parent.width; model: hostModel }
                    DesktopHostQrPanel {
                        visible: !sharingColumns.sideBySide
                        width: parent.width
                        model: hostModel
                    }
                    DesktopHostSecurityCard { visible: !sharingColumns.sideBySide; width: parent.width; model: hostModel }
                    DesktopHostServicesSection {
                        width: parent.width
                        model: hostModel
                        onGetModelRequested: localModelsPage.active = true
                    }
                }
                Column {
                    id: sharingRight
                    spacing: 16
                    DesktopHostQrPanel {
                        visible: sharingColumns.sideBySide
                        width: parent.width
                        model: hostModel
                    }
                    DesktopHostSecurityCard { visible: sharingColumns.sideBySide; width: parent.width; model: hostModel }
                }

                SettingsTwoColumn {
                    width: parent.width
                    first: modelsSection
                    second: imageSection
                }
                DesktopHostModelsSection { id: modelsSection; model: hostModel }
                DesktopHostImageSection { id: imageSection; model: hostModel }

                SettingsTwoColumn {
                    width: parent.width
                    first: usbSection
                    second: voiceSection
                }
                DesktopHostUsbSection { id: usbSection; model: hostModel }
                DesktopHostVoiceSection { id: voiceSection; model: hostModel }

                DesktopHostRuntimeCard { width: parent.width; model: hostModel }
            }
        }
    }

    // "Get a model": the on-device models as a page of their own.
    Loader {
        id: localModelsPage
        objectName: "hostLocalModelsPage"
        anchors.fill: parent
        active: false
        sourceComponent: LocalModelsScreen {
            settingsProvider: screen.settingsProvider
            onBack: localModelsPage.active = false
        }
    }
}
