import QtQuick
import Parvel.App

// A display formula, typeset by MathJax and scrolling sideways when wider than
// the bubble. Until it is typeset its TeX shows faintly; when it cannot be
// typeset the TeX shows in a monospaced font on a shaded box.
Item {
    id: block

    property MessageContentModel contentModel: null
    required property string blockText
    required property string mathUrl
    required property real mathWidth
    required property real mathHeight
    required property int mathState
    required property int indent
    required property int quoteLevel
    property color textColor: contentModel ? contentModel.textColor : "black"
    property real fontSize: contentModel ? contentModel.fontSize : 15
    property color fallbackBackground: ThemeProvider.theme.surfaceContainerHigh

    readonly property bool ready: mathState === MessageContentModel.MathReady && mathUrl.length > 0
    readonly property real leftInset: indent * 24 + quoteLevel * 14

    width: parent ? parent.width : 0
    implicitHeight: (ready ? mathHeight : fallback.implicitHeight) + 16

    QuoteRules {
        levels: block.quoteLevel
        ruleColor: block.textColor
        height: block.height
    }

    Flickable {
        x: block.leftInset
        y: 8
        width: block.width - block.leftInset
        height: block.height - 16
        contentWidth: block.ready ? block.mathWidth : fallback.implicitWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentWidth > width
        clip: true

        // Drawn as rich text like inline formulas: one path for every formula picture.
        Text {
            font: ThemeProvider.theme.font
            visible: block.ready
            textFormat: Text.RichText
            text: block.ready ? "<img src=\"" + block.mathUrl + "\" width=\"" + block.mathWidth.toFixed(2)
                                + "\" height=\"" + block.mathHeight.toFixed(2) + "\"/>" : ""
            width: block.mathWidth
            height: block.mathHeight
        }

        Rectangle {
            id: fallback
            visible: !block.ready
            implicitWidth: fallbackText.implicitWidth + 16
            implicitHeight: fallbackText.implicitHeight + 12
            radius: 6
            color: block.mathState === MessageContentModel.MathFailed ? block.fallbackBackground : "transparent"
            Text {
                id: fallbackText
                x: 8
                y: 6
                text: block.blockText
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: block.fontSize
                color: block.textColor
                opacity: block.mathState === MessageContentModel.MathFailed ? 1 : 0.45
            }
        }
    }
}
