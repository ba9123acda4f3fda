import QtQuick
import QtQuick.Controls
import Parvel.App

// "Already reported": the open report of the same error, with the way to it.
CommunitySheet {
    id: existingDialog
    objectName: "supportExistingReport"
    readonly property var t: AppLocalizations.current
    property var report: ({})
    // The user asked to see the report.
    signal viewRequested(var report)
    function openFor(request) {
        report = request
        open()
    }
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (Overlay.overlay ? Overlay.overlay.width : 420) - 32)
    Column {
        width: existingDialog.availableWidth
        spacing: 12
        Text { width: parent.width; wrapMode: Text.Wrap; text: existingDialog.t.text("supportTicketAlreadyOpen"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleMedium; font.weight: Font.Bold }
        Text { width: parent.width; wrapMode: Text.Wrap; maximumLineCount: 4; elide: Text.ElideRight; text: existingDialog.report.title || ""; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodyMedium }
        Row {
            anchors.right: parent.right
            spacing: 8
            ChatButton { text: existingDialog.t.text("ok"); onClicked: existingDialog.close() }
            ChatButton { kind: "filled"; text: existingDialog.t.text("supportTicketViewExisting"); onClicked: { existingDialog.close(); existingDialog.viewRequested(existingDialog.report) } }
        }
    }
}
