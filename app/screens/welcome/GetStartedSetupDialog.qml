import QtQuick
import QtQuick.Controls
import Parvel.App

// "Get ready to chat": the recommended on-device model with its download, the
// way to connect LM Studio, and the settings. A tap outside closes it; a
// running download goes on.
ChatDialogFrame {
    id: dialog
    objectName: "getStartedSetupDialog"
    property SettingsProvider settingsProvider: null
    // The LM Studio connect sheet is placed by the caller, over the whole window.
    readonly property alias setupModel: setup
    signal settingsRequested()
    readonly property var t: AppLocalizations.texts
    title: t.getStartedTitle ?? ""
    icon: "rocket_launch"
    maxWidth: 440
    onOpened: { setup.settingsProvider = dialog.settingsProvider; setup.begin() }

    GetStartedSetupModel {
        id: setup
        onCloseRequested: dialog.close()
        onSettingsRequested: dialog.settingsRequested()
    }

    HomeDialogText { text: dialog.t.getStartedBody ?? "" }
    Rectangle {
        visible: setup.devicePill.length > 0
        width: pill.implicitWidth + 20
        height: pill.implicitHeight + 8
        radius: height / 2
        color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.14)
        Text {
            id: pill
            anchors.centerIn: parent
            text: setup.devicePill
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
            font.weight: Font.DemiBold
            color: ThemeProvider.theme.primary
        }
    }
    WizardSpinner { visible: setup.loading; size: 22; color: ThemeProvider.theme.primary }
    HomeDialogText {
        visible: !setup.loading && !setup.hasRecommendation
        text: dialog.t.getStartedNoFit ?? ""
    }
    // The recommended model.
    Rectangle {
        visible: !setup.loading && setup.hasRecommendation
        width: parent.width
        height: cardColumn.implicitHeight + 24
        radius: 16
        color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.08)
        border.width: 1
        border.color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.25)
        Column {
            id: cardColumn
            x: 12; y: 12
            width: parent.width - 24
            spacing: 6
            Row {
                spacing: 8
                AppIcon { name: "download"; size: 20; color: ThemeProvider.theme.primary }
                Text {
                    text: setup.card.name ?? ""
                    textFormat: Text.PlainText
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium + 1
                    font.weight: Font.DemiBold
                    color: ThemeProvider.theme.onSurface
                }
            }
            Text {
                text: setup.card.details ?? ""
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.onSurfaceVariant
            }
            HomeDialogText { visible: text.length > 0; text: setup.card.description ?? "" }
            LinearProgress {
                visible: setup.card.downloading ?? false
                width: parent.width
                value: setup.card.progress ?? 0
            }
            Text {
                objectName: "getStartedFailure"
                visible: text.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: setup.card.failure ?? ""
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.error
            }
            ChatButton {
                objectName: "getStartedDownloadButton"
                width: parent.width
                kind: "filled"
                icon: (setup.card.ready ?? false) ? "check" : "download"
                text: setup.card.buttonText ?? ""
                enabled: setup.card.buttonEnabled ?? false
                onClicked: setup.pressCard()
            }
        }
    }
    ChatButton {
        width: parent.width
        kind: "outlined"
        icon: "desktop_windows"
        text: dialog.t.welcomeWizardConnectLmStudio ?? ""
        onClicked: setup.connectLmStudio()
    }
    actions: [
        ChatButton { kind: "filled"; text: dialog.t.connectionPopupGoToSettings ?? ""; onClicked: setup.openSettings() },
        ChatButton { text: dialog.t.connectionPopupDismiss ?? ""; onClicked: dialog.close() }
    ]
}
