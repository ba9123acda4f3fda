import QtQuick
import Parvel.App

// One text-like block of a reply (paragraph, heading, list item, table), drawn
// from rich text that MessageContentModel built. Selecting and copying gives
// back the Markdown source of the selection.
Item {
    id: block

    property MessageContentModel contentModel: null
    required property int kind
    required property string html
    required property string marker
    required property int level
    required property int indent
    required property int quoteLevel
    // A part of a paragraph that the next block continues: no gap below.
    property bool continues: false
    property color textColor: contentModel ? contentModel.textColor : "black"
    property real fontSize: contentModel ? contentModel.fontSize : 15
    property string fontFamily: contentModel ? contentModel.fontFamily : "Inter"

    readonly property real headingSize: [fontSize + 10, fontSize + 6, fontSize + 4, fontSize + 2, fontSize,
                                         fontSize - 2][Math.max(0, Math.min(5, level - 1))]
    readonly property int levelIndex: Math.max(0, Math.min(5, level - 1))
    readonly property real topGap: kind === MessageContentModel.Heading ? [16, 14, 12, 6, 6, 6][levelIndex]
                                 : kind === MessageContentModel.Table ? 6 : 0
    readonly property real bottomGap: continues ? 0
                                    : kind === MessageContentModel.Heading ? [8, 6, 4, 2, 2, 2][levelIndex]
                                    : kind === MessageContentModel.Table ? 10 : 4
    readonly property real leftInset: indent * 24 + quoteLevel * 14

    width: parent ? parent.width : 0
    implicitHeight: row.implicitHeight + topGap + bottomGap

    QuoteRules {
        levels: block.quoteLevel
        ruleColor: block.textColor
        height: block.height
    }

    Row {
        id: row
        x: block.leftInset
        y: block.topGap
        width: block.width - block.leftInset
        spacing: block.marker.length > 0 ? 8 : 0

        // The marker right-aligned in a box at least 16 wide. The text itself
        // gets no width: bound to its own implicit width, a text that had been
        // hidden (a row the list kept, a block out of the scene) measured itself
        // again inside that binding and re-entered it on every reuse.
        Item {
            id: markerBox
            readonly property bool hasMarker: block.marker.length > 0
            visible: hasMarker
            width: hasMarker ? Math.max(markerText.implicitWidth, 16) : 0
            height: markerText.implicitHeight
            Text {
                id: markerText
                anchors.right: parent.right
                text: block.marker
                color: block.textColor
                font.pixelSize: block.fontSize
                font.family: block.fontFamily
                lineHeight: 1.5
            }
        }

        TextEdit {
            id: body
            width: row.width - (markerBox.hasMarker ? markerBox.width + row.spacing : 0)
            readOnly: true
            selectByMouse: true
            persistentSelection: false
            textFormat: TextEdit.RichText
            wrapMode: TextEdit.Wrap
            text: block.html
            color: block.quoteLevel > 0 ? Qt.rgba(block.textColor.r, block.textColor.g, block.textColor.b, 0.8)
                                        : block.textColor
            selectionColor: Qt.rgba(block.textColor.r, block.textColor.g, block.textColor.b, 0.25)
            selectedTextColor: block.textColor
            font.family: block.fontFamily
            font.pixelSize: block.kind === MessageContentModel.Heading ? block.headingSize : block.fontSize
            font.bold: block.kind === MessageContentModel.Heading
            font.italic: block.quoteLevel > 0
            onLinkActivated: link => block.contentModel?.openLink(link)

            HoverHandler {
                cursorShape: body.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
            }

            Keys.onPressed: event => {
                if (event.matches(StandardKey.Copy) && body.selectedText.length > 0 && block.contentModel) {
                    block.contentModel.copyToClipboard(block.contentModel.markdownForSelection(body.selectedText))
                    event.accepted = true
                }
            }
        }
    }
}
