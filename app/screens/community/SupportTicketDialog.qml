import QtQuick
import QtQuick.Controls
import Parvel.App

// The submission dialog: title (100), description (500), category, name and
// attachments; a support ticket comes with its error's log staged.
CommunitySheet {
    id: dialog
    property var draft: ({})
    readonly property var t: AppLocalizations.current
    signal duplicateFound(var request)
    modal: true
    // Escape puts it away unless a submission runs; a click beside it keeps the typed text.
    closePolicy: ticket.submitting ? Popup.NoAutoClose : Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, (Overlay.overlay ? Overlay.overlay.width : 520) - 32)

    function start(newDraft) {
        ticket.draft = newDraft
        titleField.text = newDraft.title || ""
        descriptionField.text = newDraft.description || ""
        nameField.text = ""
        picker.files = ticket.files
        open()
    }

    SupportTicketDialogModel {
        id: ticket
        objectName: "supportTicketModel"
        onMessage: function(text, tone) { GlassToast.show(tone === "error" ? "error" : "check_circle", text, tone === "success" ? AppPalette.success : "") }
        onFinished: function(filed) { dialog.close() }
        onDuplicateFound: function(request) { dialog.duplicateFound(request) }
    }

    ScrollView {
        width: dialog.availableWidth
        height: Math.min(contentColumn.implicitHeight, (Overlay.overlay ? Overlay.overlay.height : 640) - 160)
        contentWidth: availableWidth
        Column {
            id: contentColumn
            width: dialog.availableWidth
            spacing: 10
            Text { text: ticket.fromError ? dialog.t.text("supportTicketTitle") : dialog.t.text("submitFeatureRequest"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleLarge; font.weight: Font.Bold }
            Text { text: dialog.t.text("titleRequired"); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.labelMedium }
            TextField { id: titleField; objectName: "supportTicketTitleField"; width: parent.width; maximumLength: 100; placeholderText: dialog.t.text("titleHint") }
            Text { anchors.right: parent.right; text: titleField.length + "/100"; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.labelSmall }
            Text { text: dialog.t.text("descriptionRequired"); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.labelMedium }
            TextArea {
                id: descriptionField
                objectName: "supportTicketDescriptionField"
                width: parent.width
                wrapMode: TextEdit.Wrap
                placeholderText: dialog.t.text("descriptionHint")
                // A field like the others, with room for a few lines.
                implicitHeight: Math.max(96, contentHeight + topPadding + bottomPadding)
                background: Rectangle {
                    color: descriptionField.palette.base
                    border.width: 1
                    border.color: descriptionField.activeFocus ? descriptionField.palette.highlight : descriptionField.palette.mid
                    radius: 2
                }
                onTextChanged: if (length > 500) { text = text.substring(0, 500); cursorPosition = 500 }
            }
            Text { anchors.right: parent.right; text: descriptionField.length + "/500"; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.labelSmall }
            Text { text: dialog.t.text("category"); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.labelMedium }
            ComboBox {
                width: parent.width
                model: ticket.categories
                textRole: "label"
                valueRole: "name"
                currentIndex: indexOfValue(ticket.category)
                onActivated: ticket.category = currentValue
            }
            Text { text: dialog.t.text("yourNameOptional"); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.labelMedium }
            TextField { id: nameField; objectName: "supportTicketNameField"; width: parent.width; placeholderText: dialog.t.text("leaveBlankAnonymous") }
            AttachmentPicker { id: picker; width: parent.width; onFilesChanged: ticket.files = files }
            Row {
                anchors.right: parent.right
                spacing: 8
                ChatButton { text: dialog.t.text("cancel"); enabled: !ticket.submitting; onClicked: dialog.close() }
                ChatButton {
                    objectName: "supportTicketSubmit"
                    kind: "filled"
                    text: ticket.submitting ? "…" : dialog.t.text("submit")
                    enabled: !ticket.submitting
                    onClicked: ticket.submit(titleField.text, descriptionField.text, nameField.text)
                }
            }
        }
    }
}
