import QtQuick
import QtQuick.Controls
import Parvel.App

// The dialog every transcription starts with: an audio file, an optional
// section of it with a preview, timestamps and their granularity, and the
// spoken language. accepted() carries the file and the options as JSON text.
ThemedDialog {
    id: dialog
    objectName: "transcribeConfigDialog"
    signal transcribeRequested(string audioPath, string optionsJson)
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(460, (Overlay.overlay ? Overlay.overlay.width : 460) - 32)
    title: AppLocalizations.current.text("transcribeAudio")
    readonly property alias config: config

    TranscribeConfigModel {
        id: config
        onAccepted: function(path, options) {
            dialog.close()
            dialog.transcribeRequested(path, options)
        }
    }
    onAboutToShow: config.loadPrefs()
    onClosed: config.stopPreview()

    Flickable {
        implicitWidth: dialog.availableWidth
        implicitHeight: Math.min(content.implicitHeight, 480)
        contentHeight: content.implicitHeight
        clip: true
        Column {
            id: content
            width: parent.width
            spacing: 10
            GlassSettingsCard {
                width: parent.width
                GlassSettingsRow {
                    objectName: "transcribeFileRow"
                    width: parent.width
                    icon: "audio_file"
                    title: config.fileTitle
                    subtitle: config.fileSubtitle
                    chevron: true
                    onClicked: filePicker.open()
                }
            }
            Column {
                visible: config.showTrim
                width: parent.width
                spacing: 4
                Text {
                    text: AppLocalizations.current.text("trimSection")
                    color: ThemeProvider.theme.primary
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    font.weight: Font.DemiBold
                }
                RangeSlider {
                    id: trim
                    objectName: "transcribeTrim"
                    width: parent.width
                    from: 0
                    to: Math.max(1, config.durationMs)
                    // Read through `to`: the length and the end arrive together, and a
                    // value set before its range grows is held at the old end (0).
                    first.value: Math.min(config.trimStartMs, trim.to)
                    second.value: Math.min(config.trimEndMs, trim.to)
                    first.onMoved: config.setTrim(first.value, second.value)
                    second.onMoved: config.setTrim(first.value, second.value)
                }
                Item {
                    width: parent.width
                    height: previewButton.implicitHeight
                    Text {
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: config.trimStartText + "  –  " + config.trimEndText
                        color: ThemeProvider.theme.onSurfaceVariant
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodySmall
                    }
                    Button {
                        id: previewButton
                        anchors.right: parent.right
                        flat: true
                        text: config.previewing ? "Pause preview" : "Preview selection"
                        onClicked: config.togglePreview()
                    }
                }
            }
            GlassSettingsCard {
                width: parent.width
                Column {
                    width: parent.width
                    GlassSettingsRow {
                        width: parent.width
                        icon: "subtitles"
                        title: AppLocalizations.current.text("includeTimestamps")
                        subtitle: config.timestampSubtitle
                        hasSwitch: true
                        checked: config.includeTimestamps
                        onToggled: function(value) { config.includeTimestamps = value }
                    }
                    Row {
                        visible: config.includeTimestamps
                        x: 16
                        spacing: 8
                        bottomPadding: 8
                        Repeater {
                            model: [{ value: "phrase", key: "phrasesLabel" }, { value: "word", key: "wordsLabel" }]
                            delegate: Button {
                                required property var modelData
                                checkable: true
                                checked: config.granularity === modelData.value
                                text: AppLocalizations.current.text(modelData.key)
                                onClicked: config.granularity = modelData.value
                            }
                        }
                    }
                    GlassSettingsRow {
                        objectName: "transcribeLanguageRow"
                        width: parent.width
                        showDivider: true
                        icon: "language"
                        title: AppLocalizations.current.text("language")
                        subtitle: config.languageName
                        expand: true
                        onClicked: {
                            languageSearch.currentCode = config.language
                            languageSearch.open()
                        }
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            text: AppLocalizations.current.text("cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "transcribeStartButton"
            text: AppLocalizations.current.text("transcribe")
            highlighted: true
            enabled: config.canStart
            onClicked: config.start()
        }
    }

    AppFileDialog {
        id: filePicker
        nameFilters: ["Audio files (*.wav *.mp3 *.m4a *.aac *.caf *.flac *.ogg *.opus *.aiff *.wma *.webm *.mp4)", "All files (*)"]
        onAccepted: config.chooseFile(selectedFile)
    }
    LanguageSearchDialog {
        id: languageSearch
        onChosen: function(code) { config.language = code }
    }
}
