import QtQuick
import QtQuick.Controls
import Parvel.App

// Transcription of audio files: the Whisper model that transcribes them (choice
// and one download) and every transcription job, newest first, with live
// progress. Jobs start from a chat; here they are opened, copied, shared or deleted.
GlassSettingsScaffold {
    id: screen
    property SettingsProvider settingsProvider: null
    property QtObject chatProvider: null
    // A job's chat was opened in the chat engine.
    signal chatOpened(string conversationId)
    title: AppLocalizations.current.text("transcription")

    TranscriptionSettingsModel {
        id: jobsModel
        settingsProvider: screen.settingsProvider
        chatProvider: screen.chatProvider
        onChatOpened: function(id) { screen.chatOpened(id) }
        onMessage: function(text, success) {
            GlassToast.show(success ? "check" : "error", text, success ? AppPalette.success : ThemeProvider.theme.error)
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: form.implicitHeight + 48
        clip: true
        DesktopSettingsForm {
            id: form
            width: parent.width
            maximumWidth: 720
            implicitHeight: body.implicitHeight + 48
            Column {
                id: body
                x: 16; y: 12
                width: parent.width - 32
                spacing: 14
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Turn voice memos and audio files into text — privately, on your device."
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall + 1
                }
                GlassSettingsCard {
                    objectName: "transcriptionStatusCard"
                    width: parent.width
                    GlassSettingsRow {
                        width: parent.width
                        icon: jobsModel.selectedReady ? "graphic_eq" : "download"
                        title: jobsModel.statusTitle
                        subtitle: jobsModel.statusSubtitle
                    }
                }
                Item {
                    width: parent.width
                    height: accuracyTitle.implicitHeight
                    Text {
                        id: accuracyTitle
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Accuracy"
                        color: ThemeProvider.theme.primary
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodySmall
                        font.weight: Font.DemiBold
                    }
                    Button {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        flat: true
                        text: "Help"
                        onClicked: accuracyDialog.open()
                    }
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Bigger models hear better but take more space. Start with Balanced."
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                }
                GlassSettingsCard {
                    objectName: "transcriptionModelCard"
                    width: parent.width
                    Column {
                        width: parent.width
                        Repeater {
                            model: jobsModel.modelRows
                            delegate: WhisperModelRow {
                                required property var modelData
                                width: parent.width
                                row: modelData
                                busy: jobsModel.downloading
                                onSelectRequested: jobsModel.selectModel(modelData.id)
                                onDownloadRequested: jobsModel.downloadWhisper(modelData.id)
                            }
                        }
                        Column {
                            x: 16
                            width: parent.width - 32
                            spacing: 8
                            topPadding: 8
                            bottomPadding: 12
                            visible: jobsModel.downloading || jobsModel.showDownloadButton || jobsModel.downloadError.length > 0
                            LinearProgress {
                                visible: jobsModel.downloading
                                width: parent.width
                                indeterminate: jobsModel.downloadProgress <= 0
                                value: jobsModel.downloadProgress
                            }
                            Text {
                                visible: jobsModel.downloading
                                text: jobsModel.downloadLine
                                color: ThemeProvider.theme.onSurfaceVariant
                                font.family: ThemeProvider.theme.fontFamily
                                font.pixelSize: ThemeProvider.theme.bodySmall
                            }
                            Button {
                                objectName: "transcriptionDownloadButton"
                                visible: jobsModel.showDownloadButton
                                highlighted: true
                                text: jobsModel.downloadButtonText
                                onClicked: jobsModel.downloadWhisper(jobsModel.selectedModelId)
                            }
                            Text {
                                visible: jobsModel.downloadError.length > 0
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: jobsModel.downloadError
                                color: ThemeProvider.theme.error
                                font.family: ThemeProvider.theme.fontFamily
                                font.pixelSize: ThemeProvider.theme.bodySmall
                            }
                        }
                    }
                }
                Text {
                    text: "Your transcripts"
                    color: ThemeProvider.theme.primary
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    font.weight: Font.DemiBold
                }
                GlassSettingsCard {
                    visible: jobsModel.jobs.length === 0
                    width: parent.width
                    GlassSettingsRow {
                        width: parent.width
                        icon: "mic"
                        title: "Nothing yet. Use Transcribe audio from a chat to get started."
                    }
                }
                Repeater {
                    model: jobsModel.jobs
                    delegate: TranscriptionJobRow {
                        required property var modelData
                        width: body.width
                        job: modelData
                        onOpenRequested: jobsModel.openJob(modelData.id)
                        onActionChosen: function(action) { screen.runAction(action, modelData.id, this) }
                    }
                }
            }
        }
    }

    function runAction(action, jobId, control) {
        if (action === "copy") {
            const text = jobsModel.plainText(jobId)
            if (text.length === 0) return
            ShareHelpers.shareTextFromContext(control, text, jobsModel.jobTitle(jobId))
            GlassToast.show("info", "Transcript copied")
        } else if (action === "share" || action === "srt") {
            // Shared as a file: the user says where it goes.
            if ((action === "srt" ? jobsModel.srtText(jobId) : jobsModel.plainText(jobId)).length === 0) return
            exportDialog.jobId = jobId
            exportDialog.kind = action
            exportDialog.currentFolder = jobsModel.exportFolder()
            exportDialog.selectedFile = jobsModel.exportFolder().toString() + "/" + jobsModel.exportFileName(jobId, action)
            exportDialog.open()
        } else if (action === "delete") {
            jobsModel.deleteJob(jobId)
        }
    }

    AppFileDialog {
        id: exportDialog
        objectName: "transcriptionExportDialog"
        property string jobId: ""
        property string kind: ""
        fileMode: AppFileDialog.SaveFile
        nameFilters: kind === "srt" ? ["SubRip subtitles (*.srt)"] : ["Text (*.txt)"]
        onAccepted: jobsModel.saveExport(jobId, kind, selectedFile)
    }

    ThemedDialog {
        id: accuracyDialog
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(440, (Overlay.overlay ? Overlay.overlay.width : 440) - 32)
        standardButtons: Dialog.Ok
        // The heading is part of the content: a title of this style fed its
        // height back into the dialog's implicit height (a binding loop in a shown window).
        Column {
            width: accuracyDialog.availableWidth
            spacing: 8
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: AppLocalizations.current.text("voiceWhisperBiggerBetterTitle")
                color: ThemeProvider.theme.onSurface
                font.pixelSize: ThemeProvider.theme.titleMedium
                font.bold: true
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: AppLocalizations.current.text("voiceWhisperBiggerBetterBody")
                color: ThemeProvider.theme.onSurface
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
        }
    }
}
