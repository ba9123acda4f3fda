import QtQuick
import Parvel.App

// The content area of a message bubble: for a reply, the reasoning panel (when
// the reply has reasoning) and the answer as Markdown with math and code; for
// the user's own message, the text exactly as typed.
//
// Properties (the bubble sets them):
//   text               required; the prepared answer (reasoning already split off)
//   role               required; "user", "assistant", ... (the message's role)
//   isStreaming        required; the reply is still arriving
//   reasoning          the reasoning text, "" when there is none
//   reasoningStreaming the reasoning is still arriving (no thinking time known yet)
//   thinkingDurationMs thinking time in ms, or -1 when unknown
//   toolMessages       the trace messages before the reply, oldest first, as
//                      [{ role, content }] (shown as badges in the panel header)
//   plainText          draw the answer as plain text (low-battery streaming)
//   fullWidth          the reply spans the window (no rule on the reasoning box)
//   textColor, fontSize, fontFamily   the bubble's text style
// naturalWidth: the width the content asks for (the bubble sizes to it).
// Signal toolTapped(var message): a badge in the panel header was tapped.
Column {
    id: content

    required property string text
    required property string role
    required property bool isStreaming
    property string reasoning: ""
    property bool reasoningStreaming: false
    property real thinkingDurationMs: -1
    property var toolMessages: []
    property bool plainText: false
    property bool fullWidth: false
    property color textColor: ThemeProvider.theme.onSurface
    property real fontSize: 15
    property string fontFamily: "Inter"

    signal toolTapped(var message)

    readonly property bool isUser: role === "user"
    readonly property alias contentModel: blocks

    spacing: 0
    // The width the content asks for (a bubble is as wide as this, up to its
    // maximum): plain text its unwrapped width, a one-line reply its measured
    // width, anything with more lines or a reasoning panel as much as it can get.
    // The text field's implicit width is read every time: the first read makes
    // the field measure itself and announce the result at once, which inside
    // this binding (a reused row turning from a reply into a user message)
    // re-entered it.
    readonly property real naturalWidth: {
        const plainWidth = plainBody.implicitWidth
        return content.isUser || content.plainText ? plainWidth
             : content.oneLineReply ? Math.ceil(oneLine.advanceWidth) + 2 : 100000
    }
    // A short reply of one line is measured; anything longer takes all the
    // width there is. Tested in this order so a long reply's text is never
    // measured or searched on each streamed chunk.
    readonly property bool oneLineReply: !content.isUser && !content.plainText && blocks.count <= 1
                 && content.reasoning.length === 0 && content.text.length <= 400 && content.text.indexOf("\n") < 0

    TextMetrics {
        id: oneLine
        text: content.oneLineReply ? content.text : ""
        font.pixelSize: content.fontSize
        font.family: content.fontFamily
    }

    MessageContentModel {
        id: blocks
        text: content.isUser || content.plainText ? "" : content.text
        streaming: content.isStreaming
        fontSize: content.fontSize
        fontFamily: content.fontFamily
        textColor: content.textColor
        linkColor: ThemeProvider.theme.primary
        inlineCodeBackground: ThemeProvider.theme.surfaceContainerHigh
        darkTheme: ThemeProvider.dark
        textWidth: content.width
    }

    // What the user unfolded or selected in the text shown so far: a list
    // that reuses its rows calls this before the content shows another message.
    function forgetViewState() {
        if (thinking.item) thinking.item.forgetViewState()
        plainBody.deselect()
    }

    // Made only for a reply with reasoning.
    Loader {
        id: thinking
        active: !content.isUser && content.reasoning.length > 0
        visible: active
        width: content.width
        sourceComponent: ThinkingPanel {
            objectName: "thinkingPanel"
            textColor: content.textColor
            reasoning: content.reasoning
            isThinking: content.reasoningStreaming
            durationMs: content.thinkingDurationMs
            toolMessages: content.toolMessages
            fullWidth: content.fullWidth
            onToolTapped: message => content.toolTapped(message)
        }
    }

    Item {
        visible: !content.isUser && content.reasoning.length > 0
        width: 1
        height: 2
    }

    TextEdit {
        id: plainBody
        visible: content.isUser || content.plainText
        width: content.width
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        text: visible ? content.text : ""
        color: content.textColor
        selectionColor: Qt.rgba(content.textColor.r, content.textColor.g, content.textColor.b, 0.25)
        selectedTextColor: content.textColor
        font.pixelSize: content.fontSize
        font.family: content.fontFamily
    }

    // One item per block, each kind drawn by its own delegate.
    BlockColumn {
        objectName: "blockColumn"
        width: content.width
        model: blocks
        // New blocks of a streaming reply come a few per frame.
        paced: content.isStreaming
        delegates: ({
            [MessageContentModel.Code]: codeBlock,
            [MessageContentModel.Math]: mathBlock,
            [MessageContentModel.Rule]: ruleBlock,
            [MessageContentModel.Image]: imageBlock
        })
        defaultDelegate: textBlock

        Component {
            id: codeBlock
            CodeBlock {
                contentModel: blocks
                width: content.width
            }
        }
        Component {
            id: mathBlock
            MathBlock {
                contentModel: blocks
                width: content.width
            }
        }
        Component {
            id: ruleBlock
            ContentRule {
                contentModel: blocks
                width: content.width
            }
        }
        Component {
            id: imageBlock
            ContentImage {
                contentModel: blocks
                width: content.width
            }
        }
        Component {
            id: textBlock
            ContentTextBlock {
                contentModel: blocks
                width: content.width
            }
        }
    }
}
