import QtQuick
import QtQuick.Controls
import Parvel.App

// The support flow in the window: the submission dialog, the open report of
// the same error, the uncaught-error toast and the report's page.
Item {
    id: host
    readonly property var t: AppLocalizations.current
    property var existing: ({})

    SupportTicketHostModel {
        id: flow
        onDialogRequested: function(draft) { ticketDialog.start(draft) }
        onExistingReportFound: function(request) { host.existing = request; existingDialog.open() }
        onUncaughtPromptRequested: function(text, action) { prompt.show(text, action) }
        onNotice: function(icon, text) { GlassToast.show(icon, text) }
        onDetailRequested: function(request, accountId, isAdmin) { detailPage.show(request, accountId, isAdmin) }
    }

    SupportTicketDialog {
        id: ticketDialog
        onDuplicateFound: function(request) { host.existing = request; existingDialog.open() }
    }

    CommunitySheet {
        id: existingDialog
        objectName: "supportExistingReport"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, (Overlay.overlay ? Overlay.overlay.width : 420) - 32)
        Column {
            width: existingDialog.availableWidth
            spacing: 12
            Text { width: parent.width; wrapMode: Text.Wrap; text: host.t.text("supportTicketAlreadyOpen"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleMedium; font.weight: Font.Bold }
            Text { width: parent.width; wrapMode: Text.Wrap; maximumLineCount: 4; elide: Text.ElideRight; text: host.existing.title || ""; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodyMedium }
            Row {
                anchors.right: parent.right
                spacing: 8
                ChatButton { text: host.t.text("ok"); onClicked: existingDialog.close() }
                ChatButton { kind: "filled"; text: host.t.text("supportTicketViewExisting"); onClicked: { existingDialog.close(); flow.viewReport(host.existing) } }
            }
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

    FeatureRequestDetailPage { id: detailPage; anchors.fill: parent }
}
