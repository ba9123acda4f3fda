import QtQuick
import QtQuick.Controls
import Parvel.App

// The lock screen: PIN entry with the lockout countdown, "Forgot PIN?" with
// the recovery through the signed-in account (sign-in, the account's
// password again) and the new PIN under a recovery grant. Made afresh each
// time the gate shows it. Its page is dark in both themes: everything on it
// draws in white.
Rectangle {
    id: overlay
    color: ThemeProvider.theme.dark ? AppPalette.shellDark : AppPalette.lockCoverLight
    readonly property color ink: "white"

    AppLockUnlockModel { id: unlock }

    AppLockPinPad {
        id: pad
        anchors.fill: parent
        visible: unlock.step === "pin" || unlock.step === "newPin"
        focus: visible
        onDarkSurface: true
        entry: unlock
        header: unlock.showLengthChoice ? lengthChoice : null
        footer: unlock.step === "pin" ? pinFooter : newPinFooter
    }

    Component {
        id: lengthChoice
        AppLockLengthChoice {
            onDarkSurface: true
            selected: unlock.length
            onChosen: function(length) { unlock.chooseLength(length) }
        }
    }
    Component {
        id: pinFooter
        Column {
            spacing: 4
            width: 300
            // No keyring answers: the lock stays; once the keyring runs, the PIN works again.
            AppLockTextButton {
                objectName: "appLockRetryKeyring"
                visible: unlock.verifierUnreadable
                anchors.horizontalCenter: parent.horizontalCenter
                onDarkSurface: true
                text: AppLocalizations.current.text("appLockTryAgain")
                enabled: !unlock.busy
                onClicked: unlock.retryKeyring()
            }
            AppLockTextButton {
                objectName: "appLockForgotPin"
                anchors.horizontalCenter: parent.horizontalCenter
                onDarkSurface: true
                text: AppLocalizations.current.text("appLockForgotPin")
                onClicked: unlock.forgotPin()
            }
            Text {
                objectName: "appLockHint"
                visible: unlock.hint.length > 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                lineHeight: 1.35
                text: unlock.hint
                color: Qt.rgba(overlay.ink.r, overlay.ink.g, overlay.ink.b, 0.72)
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
            }
            AppLockTextButton {
                objectName: "appLockSignIn"
                visible: unlock.showSignIn
                anchors.horizontalCenter: parent.horizontalCenter
                onDarkSurface: true
                text: AppLocalizations.current.text("signIn")
                onClicked: unlock.openSignIn()
            }
        }
    }
    Component {
        id: newPinFooter
        AppLockTextButton {
            onDarkSurface: true
            text: AppLocalizations.current.text("appLockBackToPin")
            muted: true
            onClicked: unlock.backToPin()
        }
    }

    // The sign-in and recover steps.
    FocusScope {
        id: accountSteps
        visible: !pad.visible
        focus: visible
        anchors.fill: parent
        onVisibleChanged: if (visible) Qt.callLater(function() {
            if (unlock.step === "signIn") emailField.forceActiveFocus()
            else if (passwordField.visible) passwordField.forceActiveFocus()
        })

        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 56, 360)
            spacing: 12
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "lock"
                size: 36
                color: Qt.rgba(overlay.ink.r, overlay.ink.g, overlay.ink.b, 0.88)
            }
            Text {
                objectName: "appLockStepTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: unlock.title
                color: overlay.ink
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleLarge
                font.weight: Font.Bold
            }
            Text {
                objectName: "appLockStepMessage"
                visible: text.length > 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: unlock.subtitle
                color: Qt.rgba(overlay.ink.r, overlay.ink.g, overlay.ink.b, 0.78)
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
            // Sign in: an existing e-mail account.
            AppLockField {
                id: emailField
                objectName: "appLockEmailField"
                visible: unlock.step === "signIn"
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width
                label: AppLocalizations.current.text("emailLabel")
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                enabled: !unlock.busy
                KeyNavigation.tab: passwordField
                onAccepted: passwordField.forceActiveFocus()
            }
            AppLockField {
                id: passwordField
                objectName: "appLockPasswordField"
                visible: unlock.step === "signIn" || unlock.showPassword
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width
                label: AppLocalizations.current.text("passwordLabel")
                echoMode: TextInput.Password
                passwordCharacter: "•"
                enabled: !unlock.busy
                KeyNavigation.tab: mainAction
                onAccepted: mainAction.run()
            }
            Text {
                objectName: "appLockSignInError"
                visible: unlock.step === "signIn" && unlock.signInError.length > 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: unlock.signInError
                color: AppPalette.dangerBright
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
            }
            ChatButton {
                id: mainAction
                objectName: "appLockAccountAction"
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width
                kind: "filled"
                text: AppLocalizations.current.text(unlock.step === "signIn" ? "signIn" : "appLockRecoveryReauth")
                enabled: !unlock.busy
                onClicked: run()
                function run() {
                    if (unlock.step === "signIn") unlock.signIn(emailField.text, passwordField.text)
                    else unlock.reauthenticate(passwordField.text)
                    passwordField.text = ""
                }
            }
            BusyIndicator {
                visible: unlock.busy
                running: visible
                anchors.horizontalCenter: parent.horizontalCenter
            }
            AppLockTextButton {
                objectName: "appLockUsePin"
                anchors.horizontalCenter: parent.horizontalCenter
                onDarkSurface: true
                text: AppLocalizations.current.text("appLockBackToPin")
                enabled: !unlock.busy
                onClicked: {
                    passwordField.text = ""
                    unlock.backToPin()
                }
            }
        }
    }
}
