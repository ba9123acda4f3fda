import QtQuick
import QtQuick.Controls
import Parvel.App

// Encrypted cloud backups: make one under a passphrase, list them, restore or
// delete one. Without the cloud, or without a real account, the page says so.
GlassSettingsScaffold {
    id: screen
    property SettingsProvider settingsProvider: null
    property QtObject chatProvider: null
    property QtObject folderProvider: null
    // "Go to Account": the host opens the account page.
    signal accountRequested()
    title: AppLocalizations.current.text("cloudBackup")

    readonly property var t: AppLocalizations.current
    property string pendingRestoreId: ""
    property string pendingDeleteId: ""

    CloudBackupScreenModel {
        id: backup
        objectName: "cloudBackupModel"
        settingsProvider: screen.settingsProvider
        chatProvider: screen.chatProvider
        folderProvider: screen.folderProvider
        // A finished backup or restore is said by the page's own green bar.
        onMessage: function(text, tone) { if (tone !== "success") GlassToast.show("info", text) }
        onAccountRequested: screen.accountRequested()
    }
    Component.onCompleted: backup.open()

    function startBackup() {
        if (backup.offersRememberedPassphrase()) {
            choiceDialog.open()
        } else {
            passphraseDialog.ask(true, screen.t.text("setEncryptionPassphrase"), backup.newPassphraseDetail(), "")
        }
    }
    function startRestore(id) {
        pendingRestoreId = id
        restoreDialog.open()
    }

    // No cloud at all.
    Column {
        objectName: "cloudBackupUnavailable"
        visible: !backup.cloudReady
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 64)
        spacing: 8
        AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "cloud_off"; size: 56; color: ThemeProvider.theme.onSurfaceVariant }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: screen.t.text("accountScreenUnavailableTitle"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyLarge + 1; font.weight: Font.Bold }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: screen.t.text("firebaseNotConfigured"); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall + 1 }
    }

    // A guest: the account comes first.
    Column {
        objectName: "cloudBackupSignIn"
        visible: backup.cloudReady && !backup.signedIn
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 64)
        spacing: 12
        AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "lock_person"; size: 56; color: ThemeProvider.theme.primary }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: screen.t.text("signInToUseCloudBackup"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyLarge + 1; font.weight: Font.Bold }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: screen.t.text("cloudBackupRequiresAccount"); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall + 1 }
        ChatButton { anchors.horizontalCenter: parent.horizontalCenter; kind: "filled"; icon: "person"; text: screen.t.text("goToAccount"); onClicked: backup.requestAccount() }
    }

    Flickable {
        objectName: "cloudBackupMain"
        visible: backup.cloudReady && backup.signedIn
        anchors.fill: parent
        contentHeight: form.implicitHeight + 48
        clip: true
        DesktopSettingsForm {
            id: form
            width: parent.width
            maximumWidth: 720
            implicitHeight: body.implicitHeight + 48
            Column {
                id: body
                x: 16; y: 12
                width: parent.width - 32
                spacing: 16

                Item {
                    width: parent.width
                    height: 46
                    GlassCircleIconButton {
                        objectName: "cloudBackupRefresh"
                        anchors.right: parent.right
                        icon: "refresh"
                        tooltip: screen.t.text("refresh")
                        tapEnabled: !backup.loading
                        opacity: backup.loading ? 0.5 : 1
                        onClicked: backup.reload()
                    }
                }

                // The encryption banner.
                Rectangle {
                    width: parent.width
                    height: bannerRow.implicitHeight + 24
                    radius: 14
                    color: Qt.rgba(AppPalette.success.r, AppPalette.success.g, AppPalette.success.b, 0.12)
                    Row {
                        id: bannerRow
                        x: 12; y: 12
                        width: parent.width - 24
                        spacing: 10
                        AppIcon { name: "verified_user"; size: 22; color: AppPalette.success }
                        Text {
                            width: parent.width - 32
                            wrapMode: Text.Wrap
                            textFormat: Text.StyledText
                            text: "<b>" + screen.t.text("e2eBackupBanner") + "</b> " + screen.t.text("e2eBackupDetail")
                            color: ThemeProvider.theme.onSurface
                            font.pixelSize: ThemeProvider.theme.bodySmall + 1
                        }
                    }
                }

                // Making a backup.
                GlassSettingsCard {
                    width: parent.width
                    Column {
                        width: parent.width
                        spacing: 12
                        DesktopPreferenceRow {
                            width: parent.width
                            icon: "cloud_upload"
                            title: screen.t.text("createBackup")
                            subtitle: screen.t.text("encryptBackupSubtitle")
                            Item { width: 1; height: 1 }
                        }
                        Column {
                            visible: backup.creating && backup.hasProgress
                            width: parent.width - 32
                            x: 16
                            spacing: 6
                            LinearProgress { width: parent.width; value: backup.progress }
                            Text { objectName: "cloudBackupProgress"; text: backup.progressLine; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall }
                        }
                        ChatButton {
                            objectName: "cloudBackupNow"
                            visible: !(backup.creating && backup.hasProgress)
                            x: 16
                            width: parent.width - 32
                            kind: "filled"
                            icon: "backup"
                            text: screen.t.text("backUpNow")
                            enabled: !backup.busy
                            onClicked: screen.startBackup()
                        }
                        Item { width: 1; height: 4 }
                    }
                }

                // The last failure.
                Rectangle {
                    visible: backup.errorText.length > 0
                    width: parent.width
                    height: errorRow.implicitHeight + 20
                    radius: 12
                    color: Qt.rgba(ThemeProvider.theme.error.r, ThemeProvider.theme.error.g, ThemeProvider.theme.error.b, 0.12)
                    Row {
                        id: errorRow
                        x: 12; y: 10
                        width: parent.width - 24
                        spacing: 8
                        AppIcon { name: "error_outline"; size: 20; color: ThemeProvider.theme.error }
                        Text { objectName: "cloudBackupError"; width: parent.width - 60; wrapMode: Text.Wrap; text: backup.errorText; color: ThemeProvider.theme.error; font.pixelSize: ThemeProvider.theme.bodySmall + 1 }
                        AppIcon { name: "close"; size: 18; color: ThemeProvider.theme.error; TapHandler { onTapped: backup.clearError() } }
                    }
                }

                Row {
                    width: parent.width
                    spacing: 8
                    Text { text: screen.t.text("yourBackups"); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.labelSmall + 1; font.weight: Font.Bold; font.letterSpacing: 0.8 }
                    Text { objectName: "cloudBackupCount"; visible: backup.listLoaded; text: backup.countText; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.labelSmall + 1 }
                }

                BusyIndicator { visible: backup.loading; running: visible; anchors.horizontalCenter: parent.horizontalCenter }

                Column {
                    visible: !backup.loading && backup.backups.length === 0
                    width: parent.width
                    spacing: 6
                    AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "cloud_queue"; size: 48; color: ThemeProvider.theme.onSurfaceVariant }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: screen.t.text("noBackupsYet"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium; font.weight: Font.Medium }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: screen.t.text("createFirstBackup"); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall }
                }

                Repeater {
                    model: backup.loading ? [] : backup.backups
                    GlassSettingsCard {
                        required property var modelData
                        width: body.width
                        Column {
                            width: parent.width
                            spacing: 6
                            Item { width: 1; height: 6 }
                            Row {
                                x: 16
                                spacing: 8
                                AppIcon { name: modelData.encrypted ? "enhanced_encryption" : "cloud_done"; size: 20; color: ThemeProvider.theme.primary; anchors.verticalCenter: parent.verticalCenter }
                                Text { text: modelData.dateText; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium; font.weight: Font.Bold; anchors.verticalCenter: parent.verticalCenter }
                                Rectangle {
                                    visible: modelData.encrypted
                                    anchors.verticalCenter: parent.verticalCenter
                                    radius: 8
                                    width: badge.implicitWidth + 12
                                    height: badge.implicitHeight + 6
                                    color: Qt.rgba(AppPalette.success.r, AppPalette.success.g, AppPalette.success.b, 0.15)
                                    Row {
                                        id: badge
                                        anchors.centerIn: parent
                                        spacing: 3
                                        AppIcon { name: "lock"; size: 12; color: AppPalette.success }
                                        Text { text: screen.t.text("encrypted"); color: AppPalette.success; font.pixelSize: ThemeProvider.theme.labelSmall }
                                    }
                                }
                                Rectangle {
                                    anchors.verticalCenter: parent.verticalCenter
                                    radius: 8
                                    width: sizeText.implicitWidth + 12
                                    height: sizeText.implicitHeight + 6
                                    color: ThemeProvider.theme.surfaceContainerHighest
                                    Text { id: sizeText; anchors.centerIn: parent; text: modelData.sizeText; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.labelSmall }
                                }
                            }
                            Text { x: 16; width: parent.width - 32; wrapMode: Text.Wrap; text: modelData.countsText; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodySmall + 1 }
                            Text { x: 16; text: modelData.deviceText; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall }
                            Row {
                                anchors.right: parent.right
                                anchors.rightMargin: 16
                                spacing: 8
                                ChatButton { kind: "outlined"; danger: true; text: screen.t.text("delete"); enabled: !backup.busy; onClicked: { screen.pendingDeleteId = modelData.id; deleteDialog.open() } }
                                ChatButton { kind: "filled"; icon: "cloud_download"; text: screen.t.text("backupRestoreAction"); enabled: !backup.busy; onClicked: screen.startRestore(modelData.id) }
                            }
                            Item { width: 1; height: 6 }
                        }
                    }
                }
            }
        }
    }

    // A remembered passphrase: the same again, or a new one.
    ThemedDialog {
        id: choiceDialog
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(440, (Overlay.overlay ? Overlay.overlay.width : 440) - 32)
        title: screen.t.text("backupSavedPassphraseTitle")
        Column {
            width: choiceDialog.availableWidth
            spacing: 10
            AppIcon { name: "enhanced_encryption"; size: 32; color: ThemeProvider.theme.primary }
            Text { width: parent.width; wrapMode: Text.Wrap; text: screen.t.text("savedPassphrasePrompt"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium }
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 12
            spacing: 8
            ChatButton { kind: "filled"; text: screen.t.text("useSame"); onClicked: { choiceDialog.close(); backup.createBackup(backup.rememberedPassphrase) } }
            ChatButton {
                kind: "outlined"
                text: screen.t.text("newPassphrase")
                onClicked: {
                    choiceDialog.close()
                    passphraseDialog.ask(true, screen.t.text("setEncryptionPassphrase"), screen.t.text("choosePassphraseBackup"), "")
                }
            }
            ChatButton { kind: "text"; text: screen.t.text("cancel"); onClicked: choiceDialog.close() }
        }
    }

    // The passphrase, for a new backup (twice) or for a restore.
    ThemedDialog {
        id: passphraseDialog
        objectName: "cloudBackupPassphraseDialog"
        property bool createMode: true
        property string message: ""
        property string problem: ""
        property bool hidden: true
        modal: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: Overlay.overlay
        width: Math.min(460, (Overlay.overlay ? Overlay.overlay.width : 460) - 32)

        function ask(create, heading, text, prefill) {
            createMode = create
            title = heading
            message = text
            problem = ""
            hidden = true
            passField.text = prefill
            confirmField.text = ""
            open()
            passField.forceActiveFocus()
        }
        function confirm() {
            problem = backup.passphraseProblem(passField.text, confirmField.text, createMode)
            if (problem !== "") return
            const pass = passField.text
            close()
            if (createMode) backup.createBackup(pass)
            else backup.restoreBackup(screen.pendingRestoreId, pass)
        }

        Column {
            width: passphraseDialog.availableWidth
            spacing: 10
            AppIcon { name: "enhanced_encryption"; size: 32; color: ThemeProvider.theme.primary }
            Text { width: parent.width; wrapMode: Text.Wrap; text: passphraseDialog.message; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium }
            Text { text: screen.t.text("encryptionPassphraseLabel"); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.labelSmall + 1 }
            TextField {
                id: passField
                objectName: "cloudBackupPassphrase"
                width: parent.width
                placeholderText: screen.t.text("enterStrongPassphrase")
                echoMode: passphraseDialog.hidden ? TextInput.Password : TextInput.Normal
                passwordCharacter: "•"
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                leftPadding: 36
                rightPadding: 36
                onAccepted: passphraseDialog.confirm()
                AppIcon { anchors.left: parent.left; anchors.leftMargin: 8; anchors.verticalCenter: parent.verticalCenter; name: "key"; size: 18; color: ThemeProvider.theme.onSurfaceVariant }
                AppIcon {
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    name: passphraseDialog.hidden ? "visibility" : "visibility_off"
                    size: 20
                    color: ThemeProvider.theme.onSurfaceVariant
                    TapHandler { onTapped: passphraseDialog.hidden = !passphraseDialog.hidden }
                }
            }
            Text { visible: passphraseDialog.problem !== ""; text: passphraseDialog.problem; color: ThemeProvider.theme.error; font.pixelSize: ThemeProvider.theme.bodySmall }
            Text { visible: passphraseDialog.createMode; text: screen.t.text("confirmPassphraseLabel"); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.labelSmall + 1 }
            TextField {
                id: confirmField
                visible: passphraseDialog.createMode
                width: parent.width
                echoMode: passphraseDialog.hidden ? TextInput.Password : TextInput.Normal
                passwordCharacter: "•"
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                leftPadding: 36
                onAccepted: passphraseDialog.confirm()
                AppIcon { anchors.left: parent.left; anchors.leftMargin: 8; anchors.verticalCenter: parent.verticalCenter; name: "key"; size: 18; color: ThemeProvider.theme.onSurfaceVariant }
            }
            Rectangle {
                width: parent.width
                height: noteText.implicitHeight + 16
                radius: 10
                color: Qt.rgba(AppPalette.materialAmber.r, AppPalette.materialAmber.g, AppPalette.materialAmber.b, 0.15)
                Text {
                    id: noteText
                    x: 10; y: 8
                    width: parent.width - 20
                    wrapMode: Text.Wrap
                    text: screen.t.text(passphraseDialog.createMode ? "passphraseRememberWarning" : "passphraseRestoreHint")
                    color: ThemeProvider.theme.onSurface
                    font.pixelSize: ThemeProvider.theme.bodySmall
                }
            }
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 12
            spacing: 8
            ChatButton {
                kind: "filled"
                text: screen.t.text(passphraseDialog.createMode ? "encryptAndBackUp" : "decryptAndRestore")
                onClicked: passphraseDialog.confirm()
            }
            ChatButton { kind: "text"; text: screen.t.text("cancel"); onClicked: passphraseDialog.close() }
        }
    }

    // A finished backup or restore, for a few seconds, at the page's foot
    // over the list (it moves nothing under the pointer when it leaves).
    Rectangle {
        objectName: "cloudBackupSuccessBar"
        visible: backup.successText.length > 0 && backup.cloudReady && backup.signedIn
        z: 2
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(688, parent.width - 32)
        height: successRow.implicitHeight + 24
        radius: 12
        color: AppPalette.successStrong
        Row {
            id: successRow
            x: 14; y: 12
            width: parent.width - 28
            Text { objectName: "cloudBackupSuccess"; width: parent.width; wrapMode: Text.Wrap; text: backup.successText; color: "white"; font.pixelSize: ThemeProvider.theme.bodySmall + 1; font.weight: Font.DemiBold }
        }
    }

    ThemedDialog {
        id: restoreDialog
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(440, (Overlay.overlay ? Overlay.overlay.width : 440) - 32)
        title: screen.t.text("restoreBackupConfirm")
        Column {
            width: restoreDialog.availableWidth
            spacing: 10
            AppIcon { name: "warning_amber"; size: 32; color: AppPalette.warning }
            Text { width: parent.width; wrapMode: Text.Wrap; text: screen.t.text("restoreWarning"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium }
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 12
            spacing: 8
            ChatButton {
                kind: "filled"
                text: screen.t.text("continueAction")
                onClicked: {
                    restoreDialog.close()
                    if (backup.needsPassphrase(screen.pendingRestoreId))
                        passphraseDialog.ask(false, screen.t.text("enterPassphrase"), screen.t.text("passphraseDecryptHint"), backup.rememberedPassphrase)
                    else
                        backup.restoreBackup(screen.pendingRestoreId, "")
                }
            }
            ChatButton { kind: "text"; text: screen.t.text("cancel"); onClicked: restoreDialog.close() }
        }
    }

    ThemedDialog {
        id: deleteDialog
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(440, (Overlay.overlay ? Overlay.overlay.width : 440) - 32)
        title: screen.t.text("deleteBackupConfirm")
        Column {
            width: deleteDialog.availableWidth
            Text { width: parent.width; wrapMode: Text.Wrap; text: screen.t.text("deleteBackupWarning"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium }
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: 12
            spacing: 8
            ChatButton { kind: "filled"; danger: true; text: screen.t.text("delete"); onClicked: { deleteDialog.close(); backup.deleteBackup(screen.pendingDeleteId) } }
            ChatButton { kind: "text"; text: screen.t.text("cancel"); onClicked: deleteDialog.close() }
        }
    }
}
