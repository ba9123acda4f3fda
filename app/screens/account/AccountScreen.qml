import QtQuick
import QtQuick.Controls
import Parvel.App

// The account: who is signed in, e-mail sign-in or account creation with a
// password reset, the verification nudge, and signing out to a guest.
GlassSettingsScaffold {
    id: screen
    property SettingsProvider settingsProvider: null
    title: AppLocalizations.current.text("account")

    AccountScreenModel {
        id: account
        settingsProvider: screen.settingsProvider
        onMessage: function(text, tone) {
            GlassToast.show(tone === "error" ? "error" : "info", text,
                            tone === "success" ? AppPalette.success : tone === "partial" ? AppPalette.warning : tone === "error" ? AppPalette.danger : "")
        }
    }

    Column {
        visible: !account.cloudReady
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 64)
        spacing: 8
        AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "cloud_off"; size: 56; color: ThemeProvider.theme.onSurfaceVariant }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: AppLocalizations.current.text("accountScreenUnavailableTitle"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyLarge + 1; font.weight: Font.Bold }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: AppLocalizations.current.text("accountScreenUnavailableText"); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall + 1 }
    }

    Flickable {
        visible: account.cloudReady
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
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: AppLocalizations.current.text(account.isGuest ? "accountScreenGuestInvite" : "accountScreenManage")
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall + 1
                }
                AccountHeroCard { width: parent.width; account: account }
                GlassSettingsCard {
                    width: parent.width
                    DesktopPreferenceRow {
                        icon: "shield"
                        title: AppLocalizations.current.text("accountScreenPrivacy")
                        Item { width: 1; height: 1 }
                    }
                }
                AccountSignInSection { visible: account.isGuest; width: parent.width; account: account }
                AccountSignedInSection {
                    visible: !account.isGuest
                    width: parent.width
                    account: account
                    onSignOutRequested: signOutDialog.open()
                }
                Rectangle {
                    visible: account.errorText.length > 0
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
                        Text { objectName: "accountError"; width: parent.width - 60; wrapMode: Text.Wrap; text: account.errorText; color: ThemeProvider.theme.error; font.pixelSize: ThemeProvider.theme.bodySmall + 1 }
                        AppIcon { name: "close"; size: 18; color: ThemeProvider.theme.error; TapHandler { onTapped: account.clearError() } }
                    }
                }
            }
        }
    }

    // The question's heading is part of its content: a dialog with a header
    // of its own measured its height in a loop.
    ThemedDialog {
        id: signOutDialog
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, (Overlay.overlay ? Overlay.overlay.width : 420) - 32)
        Column {
            width: signOutDialog.availableWidth
            spacing: 12
            Text {
                width: parent.width
                elide: Text.ElideRight
                text: AppLocalizations.current.text("signOutConfirm")
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleMedium
                font.weight: Font.Bold
                color: ThemeProvider.theme.onSurface
            }
            Text { width: parent.width; wrapMode: Text.Wrap; text: AppLocalizations.current.text("accountScreenSignOutText"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium }
        }
        footer: DialogButtonBox {
            Button { text: AppLocalizations.current.text("cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { text: AppLocalizations.current.text("signOut"); DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: account.signOut()
    }
}
