import QtQuick
import Parvel.App

// A fenced or indented code block: the language (or "code"), Copy with two
// seconds of feedback, and the highlighted code scrolling sideways. Subtitle
// blocks ("srt") wrap as plain selectable text and can be shared.
Item {
    id: block

    property MessageContentModel contentModel: null
    required property string blockText
    required property string language
    required property string highlighted
    required property int indent
    required property int quoteLevel
    property color textColor: contentModel ? contentModel.textColor : "black"
    property real fontSize: contentModel ? contentModel.fontSize : 15
    property bool dark: contentModel ? contentModel.darkTheme : false
    readonly property bool copied: copyMark.copied

    readonly property bool subtitles: language.toLowerCase() === "srt"
    readonly property real leftInset: indent * 24 + quoteLevel * 14
    readonly property color codeBackground: dark ? AppPalette.codeBackgroundDark : AppPalette.paperLight
    readonly property color codeText: dark ? AppPalette.codeTextDark : AppPalette.codeTextLight
    readonly property color frameColor: dark ? Qt.rgba(1, 1, 1, 0.1) : AppPalette.codeFrameLight
    // White at 0.05 over the dark block background, as one opaque colour.
    readonly property color headerColor: dark ? AppPalette.codeHeaderDark : AppPalette.codeHeaderLight
    readonly property color mutedText: Qt.rgba(textColor.r, textColor.g, textColor.b, 0.6)

    // Each copy schedules its own reset; the first that falls due clears the mark.
    function copyCode() {
        contentModel?.copyToClipboard(blockText)
        copyMark.mark()
    }

    width: parent ? parent.width : 0
    implicitHeight: frame.height + 16

    QuoteRules {
        levels: block.quoteLevel
        ruleColor: block.textColor
        height: block.height
    }

    CopyMark { id: copyMark }

    Rectangle {
        id: frame
        x: block.leftInset
        y: 8
        width: block.width - block.leftInset
        height: header.height + body.height
        radius: 8
        color: block.codeBackground
        border.width: 1
        border.color: block.frameColor
        clip: true

        Rectangle {
            id: header
            width: parent.width
            height: headerRow.implicitHeight + 12
            color: "transparent"

            // Rounded at the top only: a rounded fill plus a square lower half.
            Rectangle {
                anchors.fill: parent
                anchors.margins: 1
                radius: 7
                color: block.headerColor
            }
            Rectangle {
                x: 1
                width: parent.width - 2
                y: parent.height / 2
                height: parent.height / 2
                color: block.headerColor
            }

            Row {
                id: headerRow
                x: 12
                y: 6
                width: parent.width - 24
                spacing: 8

                Text {
                    textFormat: Text.PlainText
                    id: label
                    text: block.language.length > 0 ? block.language : (AppLocalizations.texts.code ?? "code")
                    color: block.mutedText
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    font.weight: Font.Medium
                    width: headerRow.width - actions.width - headerRow.spacing
                    elide: Text.ElideRight
                    anchors.verticalCenter: parent.verticalCenter
                }

                Row {
                    id: actions
                    spacing: 8
                    anchors.verticalCenter: parent.verticalCenter

                    // Subtitles (written by the transcription) are handed on whole.
                    CodeBlockAction {
                        id: shareAction
                        objectName: "codeBlockShare"
                        visible: block.subtitles
                        icon: "share"
                        label: "Share"
                        tint: block.mutedText
                        onClicked: {
                            if (ShareHelpers.shareTextFromContext(shareAction, block.blockText, "Transcription subtitles"))
                                GlassToast.show("check_circle", AppLocalizations.texts.copiedToClipboard ?? "")
                        }
                    }
                    CodeBlockAction {
                        objectName: "codeBlockCopy"
                        icon: block.copied ? "check" : "content_copy"
                        label: block.copied ? (AppLocalizations.texts.copied ?? "Copied!")
                                            : (AppLocalizations.texts.copy ?? "Copy")
                        tint: block.copied ? AppPalette.materialGreen : block.mutedText
                        onClicked: block.copyCode()
                    }
                }
            }
        }

        Flickable {
            id: body
            y: header.height
            width: parent.width
            height: block.subtitles ? subtitleText.implicitHeight + 24 : codeText.implicitHeight + 24
            contentWidth: block.subtitles ? width : codeText.implicitWidth + 24
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentWidth > width
            clip: true

            Text {
                id: codeText
                visible: !block.subtitles
                x: 12
                y: 12
                textFormat: Text.RichText
                text: block.highlighted
                color: block.codeText
                font.family: "monospace"
                font.pixelSize: block.fontSize - 1
                lineHeight: 1.4
            }

            TextEdit {
                id: subtitleText
                visible: block.subtitles
                x: 12
                y: 12
                width: body.width - 24
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: block.subtitles ? block.blockText : ""
                color: block.codeText
                font.family: "monospace"
                font.pixelSize: block.fontSize - 1
            }
        }
    }
}
