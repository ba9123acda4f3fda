import QtQuick
import Parvel.App

// The status card: avatar, name and subtitle, and a "Guest" or "Signed in" pill.
GlassSettingsCard {
    id: card
    property AccountScreenModel account: null
    readonly property bool guest: account ? account.isGuest : true
    Item {
        width: card.width
        height: 92
        Rectangle {
            x: 18
            anchors.verticalCenter: parent.verticalCenter
            width: 56; height: 56; radius: 28
            color: card.guest ? ThemeProvider.theme.surfaceContainerHighest : ThemeProvider.theme.primaryContainer
            AppIcon {
                anchors.centerIn: parent
                size: 28
                color: ThemeProvider.theme.onSurface
                name: card.guest ? "person_outline"
                                 : card.account.signInMethod === "Email" ? "email"
                                 : "person"
            }
        }
        Column {
            x: 88
            width: parent.width - x - pill.width - 30
            anchors.verticalCenter: parent.verticalCenter
            Text { width: parent.width; elide: Text.ElideRight; text: card.account ? card.account.heroName : ""; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyLarge + 1; font.weight: Font.Bold }
            Text { width: parent.width; elide: Text.ElideRight; text: card.account ? card.account.heroSubtitle : ""; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall + 1 }
        }
        Rectangle {
            id: pill
            anchors.right: parent.right
            anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            width: pillText.implicitWidth + 20
            height: 24
            radius: 12
            color: card.guest ? Qt.rgba(0.96, 0.62, 0.04, 0.18) : Qt.rgba(0.06, 0.73, 0.51, 0.18)
            Text {
                id: pillText
                anchors.centerIn: parent
                text: AppLocalizations.current.text(card.guest ? "accountScreenGuest" : "accountScreenSignedIn")
                color: card.guest ? AppPalette.warning : AppPalette.success
                font.pixelSize: ThemeProvider.theme.labelSmall
                font.weight: Font.Bold
            }
        }
    }
}
