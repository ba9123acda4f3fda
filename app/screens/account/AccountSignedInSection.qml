import QtQuick
import QtQuick.Controls
import Parvel.App

// A signed-in user: the verification nudge for an unverified e-mail account,
// and signing out.
Column {
    id: section
    property AccountScreenModel account: null
    signal signOutRequested()
    spacing: 14
    Rectangle {
        objectName: "accountVerifyBox"
        visible: section.account ? section.account.showVerifyBox : false
        width: section.width
        height: verify.implicitHeight + 24
        radius: 12
        color: Qt.rgba(0.96, 0.62, 0.04, 0.14)
        Column {
            id: verify
            x: 12; y: 12
            width: parent.width - 24
            spacing: 6
            Row { spacing: 8; AppIcon { name: "mark_email_unread"; size: 20; color: AppPalette.warning } Text { text: AppLocalizations.current.text("accountScreenVerifyTitle"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium; font.weight: Font.Bold } }
            Text { width: parent.width; wrapMode: Text.Wrap; text: AppLocalizations.current.text("accountScreenVerifyText"); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall + 1 }
            Flow {
                width: parent.width
                spacing: 16
                Text {
                    objectName: "accountVerifyCheck"
                    text: AppLocalizations.current.text(section.account && section.account.checkingVerification ? "accountScreenVerifyChecking" : "accountScreenVerifyCheck")
                    font.underline: true; color: ThemeProvider.theme.primary; font.pixelSize: ThemeProvider.theme.bodySmall + 1
                    TapHandler { onTapped: section.account.checkVerification() }
                    KeyTap { onActivated: section.account.checkVerification() }
                }
                Text {
                    objectName: "accountVerifyResend"
                    text: AppLocalizations.current.text("accountScreenVerifyResend")
                    font.underline: true; color: ThemeProvider.theme.primary; font.pixelSize: ThemeProvider.theme.bodySmall + 1
                    TapHandler { onTapped: section.account.resendVerification() }
                    KeyTap { onActivated: section.account.resendVerification() }
                }
            }
        }
    }
    ChatButton {
        objectName: "signOutButton"
        width: section.width
        kind: "outlined"
        danger: true
        icon: "logout"
        text: AppLocalizations.current.text("signOut")
        enabled: section.account ? !section.account.busy : false
        onClicked: section.signOutRequested()
    }
    Text { width: section.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: AppLocalizations.current.text("accountScreenSignOutNote"); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall }
}
