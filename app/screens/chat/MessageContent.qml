import QtQuick
import Parvel.App

// The content area of a message bubble: plain text for now. The message content
// renderer (Markdown, code, math, reasoning panels, tool traces) takes this
// component's place under the same name and properties:
//   text        the prepared answer (reasoning and markers already removed)
//   reasoning   the reply's reasoning, empty when none
//   role        "user", "assistant", ...
//   isStreaming the reply is still being written
//   textColor, fontSize, fontFamily  as the bubble picks them
Item {
    id: content
    property string text: ""
    property string reasoning: ""
    property string role: "assistant"
    property bool isStreaming: false
    property color textColor: ThemeProvider.theme.onSurface
    property real fontSize: 14
    property string fontFamily: ThemeProvider.theme.fontFamily

    implicitWidth: body.implicitWidth
    implicitHeight: body.implicitHeight

    TextEdit {
        id: body
        width: content.width > 0 ? content.width : implicitWidth
        text: content.text
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        color: content.textColor
        selectionColor: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.35)
        font.family: content.fontFamily
        font.pixelSize: content.fontSize
    }
}
