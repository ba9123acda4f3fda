import QtQuick
import QtQuick.Controls
import Parvel.App

// Explains an unreachable LM Studio server or desktop host and what to do. The
// content (title, numbered steps, whether LM Studio's server settings apply)
// comes from SetupHelp; "Go to Settings" is offered only with offerSettings.
ChatDialogFrame {
    id: dialog
    objectName: "setupHelpDialog"
    property var help: ({})
    property bool offerSettings: true
    signal goToSettings()
    readonly property var t: AppLocalizations.texts
    title: help.title ?? ""
    icon: help.icon ?? ""
    // The picture shown full size is modal itself: meanwhile the dialog is not.
    modal: !screenshot.viewerOpen

    function showHelp(content, withSettings) {
        help = content
        offerSettings = withSettings
        open()
    }

    Flickable {
        id: stepsView
        width: parent.width
        height: Math.min(contentHeight, 360)
        contentHeight: stepsColumn.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: stepsColumn
            width: stepsView.width
            spacing: 10
            Repeater {
                model: dialog.help.steps ?? []
                delegate: Text {
                    required property var modelData
                    width: stepsColumn.width
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeight: 1.35
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                    color: ThemeProvider.theme.onSurface
                }
            }
            // Where the setting lives in LM Studio (Developer → Server Settings).
            LmStudioServeOnLanScreenshot {
                id: screenshot
                visible: dialog.help.screenshot ?? false
                width: stepsColumn.width
                label: dialog.help.screenshotLabel ?? ""
            }
        }
    }
    actions: [
        ChatButton {
            visible: dialog.offerSettings
            kind: "filled"
            text: dialog.t.connectionPopupGoToSettings ?? ""
            onClicked: { dialog.close(); dialog.goToSettings() }
        },
        ChatButton { text: dialog.t.connectionPopupDismiss ?? ""; onClicked: dialog.close() }
    ]
}
