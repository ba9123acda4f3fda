import QtQuick
import QtQuick.Controls
import Parvel.App

// A guest's sign-in: the platform sign-ins where the platform has them, and
// e-mail with password (sign in or create an account, password reset).
Column {
    id: section
    property AccountScreenModel account: null
    spacing: 12
    Text { text: AppLocalizations.current.text("secureYourAccount"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium + 1; font.weight: Font.Bold }
    ChatButton { visible: !!section.account && section.account.platformSignInAvailable; width: section.width; kind: "outlined"; icon: "apple"; text: AppLocalizations.current.text("signInWithApple"); enabled: !!section.account && !section.account.busy; onClicked: section.account.signInWithApple() }
    ChatButton { visible: !!section.account && section.account.platformSignInAvailable; width: section.width; kind: "outlined"; icon: "g_mobiledata"; text: AppLocalizations.current.text("signInWithGoogle"); enabled: !!section.account && !section.account.busy; onClicked: section.account.signInWithGoogle() }
    ChatButton {
        objectName: "continueWithEmail"
        width: section.width
        kind: "outlined"
        icon: "email"
        text: AppLocalizations.current.text("accountScreenContinueEmail")
        enabled: section.account ? !section.account.busy : false
        onClicked: section.account.emailFormShown = !section.account.emailFormShown
    }
    GlassSettingsCard {
        visible: section.account ? section.account.emailFormShown : false
        width: section.width
        padding: 16
        Column {
            width: parent.width
            spacing: 10
            Row {
                spacing: 8
                ChatButton { objectName: "accountSignInMode"; kind: section.account && !section.account.createMode ? "filled" : "tonal"; text: AppLocalizations.current.text("signIn"); onClicked: section.account.createMode = false }
                ChatButton { objectName: "accountCreateMode"; kind: section.account && section.account.createMode ? "filled" : "tonal"; text: AppLocalizations.current.text("createAccount"); onClicked: section.account.createMode = true }
            }
            TextField {
                id: emailField
                objectName: "accountEmailField"
                width: parent.width
                placeholderText: AppLocalizations.current.text("emailLabel")
                inputMethodHints: Qt.ImhEmailCharactersOnly
                text: section.account ? section.account.email : ""
                onTextEdited: section.account.email = text
                onAccepted: passwordField.forceActiveFocus()
            }
            TextField {
                id: passwordField
                objectName: "accountPasswordField"
                width: parent.width
                placeholderText: AppLocalizations.current.text("passwordLabel")
                echoMode: section.account && section.account.passwordHidden ? TextInput.Password : TextInput.Normal
                passwordCharacter: "•"
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                text: section.account ? section.account.password : ""
                onTextEdited: section.account.password = text
                onAccepted: section.account.submitEmail()
                rightPadding: 36
                AppIcon {
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    name: section.account && section.account.passwordHidden ? "visibility" : "visibility_off"
                    size: 20
                    color: ThemeProvider.theme.onSurfaceVariant
                    TapHandler { onTapped: section.account.passwordHidden = !section.account.passwordHidden }
                    KeyTap { onActivated: section.account.passwordHidden = !section.account.passwordHidden }
                }
            }
            Text { visible: section.account ? section.account.createMode : false; text: AppLocalizations.current.text("accountScreenPasswordHint"); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall }
            ChatButton {
                visible: section.account ? !section.account.createMode : false
                anchors.right: parent.right
                objectName: "accountForgotPassword"
                kind: "text"
                text: AppLocalizations.current.text("forgotPassword")
                enabled: section.account ? !section.account.busy : false
                onClicked: section.account.forgotPassword()
            }
            ChatButton {
                objectName: "emailSubmit"
                width: parent.width
                kind: "filled"
                text: AppLocalizations.current.text(section.account && section.account.createMode ? "createAccount" : "signIn")
                enabled: section.account ? !section.account.busy : false
                onClicked: section.account.submitEmail()
            }
        }
    }
    BusyIndicator { visible: section.account ? section.account.busy : false; running: visible; anchors.horizontalCenter: parent.horizontalCenter }
}
