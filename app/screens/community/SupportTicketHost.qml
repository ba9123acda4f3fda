import QtQuick
import QtQuick.Controls
import Parvel.App

// The support flow in the window: the submission dialog, the open report of
// the same error, the uncaught-error toast and the report's page.
Item {
    id: host
    readonly property var t: AppLocalizations.current

    SupportTicketHostModel {
        id: flow
        onDialogRequested: function(draft) { ticketDialog.made().start(draft) }
        onExistingReportFound: function(request) { existingDialog.made().openFor(request) }
        onUncaughtPromptRequested: function(text, action) { prompt.show(text, action) }
        onNotice: function(icon, text) { GlassToast.show(icon, text) }
        onDetailRequested: function(request, accountId, isAdmin) { detailPage.made().show(request, accountId, isAdmin) }
    }

    // The dialogs and the report's page are made by file when first asked
    // for: most runs never report anything.
    FileLoader {
        id: ticketDialog
        anchors.fill: parent
        active: false
        file: "screens/community/SupportTicketDialog.qml"
        Connections {
            target: ticketDialog.item
            function onDuplicateFound(request) { existingDialog.made().openFor(request) }
        }
    }
    FileLoader {
        id: existingDialog
        anchors.fill: parent
        active: false
        file: "screens/community/SupportExistingReportDialog.qml"
        Connections {
            target: existingDialog.item
            function onViewRequested(request) { flow.viewReport(request) }
        }
    }

    // "Something went wrong." with "Send to support": 8 seconds, then it stays
    // until acted on or dismissed.
    Rectangle {
        id: prompt
        objectName: "supportUncaughtPrompt"
        property string message: ""
        property string action: ""
        function show(text, actionText) { message = text; action = actionText; visible = true }
        visible: false
        z: 50
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(520, parent.width - 32)
        height: 52
        radius: 14
        color: ThemeProvider.theme.inverseSurface
        Text { x: 16; anchors.verticalCenter: parent.verticalCenter; text: prompt.message; color: ThemeProvider.theme.surface; font.pixelSize: ThemeProvider.theme.bodyMedium }
        Row {
            anchors.right: parent.right; anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            ChatButton { text: prompt.action; onClicked: { prompt.visible = false; flow.reportLastError() } }
            AppIcon { name: "close"; size: 18; color: ThemeProvider.theme.surface; anchors.verticalCenter: parent.verticalCenter; TapHandler { onTapped: prompt.visible = false } }
        }
    }

    FileLoader {
        id: detailPage
        anchors.fill: parent
        active: false
        file: "screens/community/FeatureRequestDetailPage.qml"
    }
}
