import QtQuick
import Parvel.App

// A horizontal rule between blocks.
Item {
    id: block

    property MessageContentModel contentModel: null
    required property int indent
    required property int quoteLevel
    property color textColor: contentModel ? contentModel.textColor : "black"

    width: parent ? parent.width : 0
    implicitHeight: 17

    Rectangle {
        x: (block.indent * 24) + (block.quoteLevel * 14)
        y: 8
        width: block.width - x
        height: 1
        color: Qt.rgba(block.textColor.r, block.textColor.g, block.textColor.b, 0.3)
    }
}
