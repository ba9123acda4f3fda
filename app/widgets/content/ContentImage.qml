import QtQuick
import Parvel.App

// A picture the reply's Markdown refers to. Only pictures in the app's own
// documents folder are shown; web addresses are never fetched and appear as a
// link the user can open.
Item {
    id: block

    property MessageContentModel contentModel: null
    required property string html
    required property string blockText
    required property string localImage
    required property int indent
    required property int quoteLevel
    property color textColor: contentModel ? contentModel.textColor : "black"
    property color linkColor: contentModel ? contentModel.linkColor : "blue"

    readonly property real leftInset: indent * 24 + quoteLevel * 14

    width: parent ? parent.width : 0
    implicitHeight: (localImage.length > 0 ? picture.height : link.implicitHeight) + 8

    Image {
        id: picture
        visible: block.localImage.length > 0
        x: block.leftInset
        y: 4
        source: block.localImage
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        width: Math.min(implicitWidth, block.width - block.leftInset)
        height: implicitWidth > 0 ? width * implicitHeight / implicitWidth : 0
    }

    Text {
        id: link
        visible: block.localImage.length === 0
        x: block.leftInset
        y: 4
        width: block.width - block.leftInset
        wrapMode: Text.Wrap
        textFormat: Text.StyledText
        text: "🖼 " + (block.html.length > 0 ? block.html : "image")
        color: block.linkColor
        font.pixelSize: block.contentModel ? block.contentModel.fontSize : ThemeProvider.theme.bodyMedium + 1
        font.underline: true

        TapHandler {
            onTapped: block.contentModel?.openLink(block.blockText)
        }
        KeyTap {
            onActivated: block.contentModel?.openLink(block.blockText)
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
    }
}
