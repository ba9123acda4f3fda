import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// Offers the operating system's built-in model in the first-run wizard; takes
// no space where it cannot be had. Rules live in AppleIntelligenceCardModel.
Item {
    id: card
    property QtObject settingsProvider: null
    readonly property alias viewModel: apple
    signal notice(string text, bool success)
    implicitWidth: 360
    implicitHeight: apple.shown ? body.implicitHeight + 24 : 0
    visible: apple.shown

    AppleIntelligenceCardModel {
        id: apple
        settingsProvider: card.settingsProvider
        onNotice: function(text, success) { card.notice(text, success) }
    }
    Component.onCompleted: apple.start()

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: apple.inUse ? ThemeProvider.theme.secondaryContainer : ThemeProvider.theme.surfaceContainer
        border.color: ThemeProvider.theme.outlineVariant
        TapHandler { enabled: apple.tappable; onTapped: apple.use() }
        KeyTap { enabled: apple.tappable; onActivated: apple.use() }
        RowLayout {
            id: body
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            AppIcon { name: "auto_awesome"; size: 28; color: ThemeProvider.theme.onSurface }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    text: AppLocalizations.current.text("appleIntelligenceBadge")
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: ThemeProvider.theme.primary
                }
                Text { text: "Apple Intelligence"; font.bold: true; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodyMedium; color: ThemeProvider.theme.onSurface }
                Text {
                    Layout.fillWidth: true
                    text: apple.subtitle
                    wrapMode: Text.Wrap
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: ThemeProvider.theme.onSurfaceVariant
                }
            }
            RowLayout {
                visible: apple.inUse
                AppIcon { name: "check_circle"; size: 20; color: ThemeProvider.theme.primary }
                Text { font: ThemeProvider.theme.font; text: AppLocalizations.current.text("appleIntelligenceInUse"); color: ThemeProvider.theme.primary }
            }
            Button {
                visible: apple.showUseButton && !apple.busy
                text: AppLocalizations.current.text("appleIntelligenceUse")
                onClicked: apple.use()
            }
            BusyIndicator {
                visible: apple.showUseButton && apple.busy
                running: visible
                implicitWidth: 20
                implicitHeight: 20
            }
        }
    }
}
