import QtQuick
import Parvel.App

// The lock screen: PIN entry with the lockout countdown, "Forgot PIN?" and the
// new PIN under a recovery grant. Made afresh each time the gate shows it.
Rectangle {
    id: overlay
    color: ThemeProvider.theme.dark ? AppPalette.shellDark : AppPalette.lockCoverLight

    AppLockUnlockModel { id: unlock }

    AppLockPinPad {
        id: pad
        anchors.fill: parent
        visible: unlock.step === "pin" || unlock.step === "newPin"
        entry: unlock
        header: unlock.showLengthChoice ? lengthChoice : null
        footer: unlock.step === "pin" ? pinFooter : newPinFooter
    }

    Component {
        id: lengthChoice
        AppLockLengthChoice {
            selected: unlock.length
            onChosen: function(length) { unlock.chooseLength(length) }
        }
    }
    Component {
        id: pinFooter
        Column {
            spacing: 4
            width: 300
            AppLockTextButton {
                objectName: "appLockTurnOffUnreadable"
                visible: unlock.verifierUnreadable
                anchors.horizontalCenter: parent.horizontalCenter
                text: AppLocalizations.current.text("appLockTurnOffUnreadable")
                enabled: !unlock.busy
                onClicked: unlock.turnOffLock()
            }
            AppLockTextButton {
                objectName: "appLockForgotPin"
                anchors.horizontalCenter: parent.horizontalCenter
                text: AppLocalizations.current.text("appLockForgotPin")
                onClicked: unlock.forgotPin()
            }
            Text {
                visible: unlock.hint.length > 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                lineHeight: 1.35
                text: unlock.hint
                color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                               ThemeProvider.theme.onSurface.b, 0.6)
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
            }
        }
    }
    Component {
        id: newPinFooter
        AppLockTextButton {
            text: AppLocalizations.current.text("appLockBackToPin")
            muted: true
            onClicked: unlock.backToPin()
        }
    }

    // Sign-in and recovery steps: the account's own panel plugs in here; until
    // then they say what is needed and lead back to the PIN.
    Column {
        visible: !pad.visible
        anchors.centerIn: parent
        width: Math.min(parent.width - 56, 360)
        spacing: 12
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "lock"
            size: 36
            color: ThemeProvider.theme.onSurface
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: unlock.title
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleLarge
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: unlock.subtitle
            color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                           ThemeProvider.theme.onSurface.b, 0.66)
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
        }
        AppLockTextButton {
            anchors.horizontalCenter: parent.horizontalCenter
            text: AppLocalizations.current.text("appLockBackToPin")
            enabled: !unlock.busy
            onClicked: unlock.backToPin()
        }
    }
}
