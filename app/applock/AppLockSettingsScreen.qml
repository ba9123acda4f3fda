import QtQuick
import QtQuick.Controls
import Parvel.App

// App-lock settings: the switch, the relock time, changing the PIN and the
// account that can recover a lost PIN.
GlassSettingsScaffold {
    id: screen
    title: AppLocalizations.current.text("appLock")
    readonly property color muted: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                           ThemeProvider.theme.onSurface.b, 0.62)

    AppLockSettingsModel {
        id: lockSettings
        onEnableAllowed: setupSheet.openFor(false)
        onToast: function(message, kind) {
            GlassToast.show(kind === "ok" ? "lock" : "error", message,
                            kind === "ok" ? AppPalette.successStrong : ThemeProvider.theme.error)
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: form.height + 48
        clip: true
        Column {
            id: form
            objectName: "appLockSettingsForm"
            x: 16 + Math.max(0, (parent.width - 32 - width) / 2)
            y: 16
            width: Math.min(720, parent.width - 32)
            spacing: 16
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: AppLocalizations.current.text("appLockDescription")
                color: screen.muted
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
            GlassSettingsCard {
                width: parent.width
                Column {
                    width: parent.width
                    GlassSettingsRow {
                        objectName: "appLockSwitch"
                        icon: "lock"
                        title: AppLocalizations.current.text("appLockEnable")
                        subtitle: AppLocalizations.current.text("appLockEnableSubtitle")
                        hasSwitch: true
                        checked: lockSettings.isEnabled
                        enabled: !lockSettings.busy
                        onToggled: function(value) {
                            if (value) lockSettings.beginEnable()
                            else disableSheet.open()
                        }
                    }
                    GlassSettingsRow {
                        visible: lockSettings.isEnabled
                        showDivider: true
                        icon: "timer"
                        title: AppLocalizations.current.text("appLockRequireAfter")
                        subtitle: lockSettings.timeoutLabel
                        expand: true
                        onClicked: timeoutMenu.popup()
                        Menu {
                            id: timeoutMenu
                            Repeater {
                                model: lockSettings.timeoutChoices
                                MenuItem {
                                    required property var modelData
                                    text: modelData.label
                                    height: 48
                                    onTriggered: lockSettings.setTimeout(modelData.seconds)
                                }
                            }
                        }
                    }
                    GlassSettingsRow {
                        visible: lockSettings.isEnabled
                        showDivider: true
                        icon: "pin"
                        title: AppLocalizations.current.text("appLockChangePin")
                        subtitle: lockSettings.pinLengthLabel
                        chevron: true
                        onClicked: changeSheet.open()
                    }
                    GlassSettingsRow {
                        visible: lockSettings.isEnabled
                        showDivider: true
                        icon: "mail"
                        title: AppLocalizations.current.text("appLockRecoveryAccount")
                        subtitle: lockSettings.recoverySubtitle
                    }
                }
            }
            Text {
                visible: lockSettings.showReinstallWarning
                width: parent.width
                wrapMode: Text.WordWrap
                text: AppLocalizations.current.text("appLockRecoveryAccountOffSubtitle")
                color: screen.muted
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                objectName: "appLockForgotHint"
                text: AppLocalizations.current.text("appLockForgotHintPassword")
                color: screen.muted
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
            }
        }
    }

    AppLockSetupSheet {
        id: setupSheet
        property bool changing: false
        function openFor(change) {
            changing = change
            initialLength = lockSettings.pinLength
            open()
        }
        onCompleted: function(length, pin) {
            if (changing) lockSettings.changePin(pin, length)
            else lockSettings.enableWith(pin, length)
        }
    }
    AppLockPinSheet {
        id: disableSheet
        onVerified: function(pin) { lockSettings.disableWith(pin) }
    }
    AppLockPinSheet {
        id: changeSheet
        onVerified: function(pin) { setupSheet.openFor(true) }
    }
}
