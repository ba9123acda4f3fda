import QtQuick
import Parvel.App

// The voice panel's text: the reply on the left, the user's words as a
// bubble on the right (with a live dot while the microphone listens), four
// lines tall; it shrinks while nothing is said. The text is clipped, not
// faded: an effect mask draws no text where shader effects are unavailable.
Item {
    id: viewport
    property string userText: ""
    property string replyText: ""
    property bool live: false
    property int visibleLines: 4
    readonly property real fontSize: 16
    readonly property real lineHeight: 1.45
    readonly property real fullHeight: fontSize * lineHeight * visibleLines + 20
    readonly property bool hasUser: userText.trim().length > 0
    readonly property bool hasReply: replyText.trim().length > 0
    readonly property bool empty: !hasUser && !hasReply

    objectName: "voiceTranscriptViewport"
    implicitHeight: empty ? 0.55 * fullHeight : fullHeight

    function scrollToEnd() {
        const end = Math.max(0, flick.contentHeight - flick.height)
        if (end <= 0) return
        scroll.to = end
        scroll.restart()
    }
    onUserTextChanged: Qt.callLater(scrollToEnd)
    onReplyTextChanged: Qt.callLater(scrollToEnd)

    Item {
        id: faded
        anchors.fill: parent
        visible: !viewport.empty
    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 12
        boundsBehavior: Flickable.StopAtBounds
        NumberAnimation on contentY {
            id: scroll
            running: false
            duration: 120
            easing.type: Easing.OutCubic
        }

        Column {
            id: column
            y: 6
            width: flick.width
            spacing: viewport.hasReply && viewport.hasUser ? 14 : 0

            Text {
                objectName: "voiceReplyText"
                visible: viewport.hasReply
                width: Math.min(implicitWidth, column.width * 0.88)
                text: viewport.replyText
                wrapMode: Text.Wrap
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: viewport.fontSize
                lineHeight: viewport.lineHeight
                color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                               ThemeProvider.theme.onSurface.b, 0.88)
            }
            Item {
                visible: viewport.hasUser
                width: column.width
                height: bubble.height
                Item {
                    id: bubble
                    objectName: "voiceUserBubble"
                    anchors.right: parent.right
                    width: Math.min(column.width * 0.88, userRow.implicitWidth + 28)
                    height: userRow.implicitHeight + 20
                    // The speech bubble: rounded 18, 4 at the bottom right.
                    Item {
                        anchors.fill: parent
                        opacity: 0.14
                        layer.enabled: true
                        Rectangle { anchors.fill: parent; radius: 18; color: ThemeProvider.theme.primary }
                        Rectangle {
                            anchors.right: parent.right; anchors.bottom: parent.bottom
                            width: 18; height: 18; radius: 4
                            color: ThemeProvider.theme.primary
                        }
                    }
                    Row {
                        id: userRow
                        x: 14
                        y: 10
                        spacing: 8
                        Text {
                            objectName: "voiceUserText"
                            width: Math.min(implicitWidth, column.width * 0.88 - 28 - (dot.visible ? 16 : 0))
                            text: viewport.userText
                            wrapMode: Text.Wrap
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: viewport.fontSize
                            font.weight: Font.Medium
                            lineHeight: viewport.lineHeight
                            color: ThemeProvider.theme.onSurface
                        }
                        // The live dot: the microphone is listening.
                        Rectangle {
                            id: dot
                            objectName: "voiceLiveDot"
                            visible: viewport.live
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 6
                            width: 8; height: 8; radius: 4
                            color: ThemeProvider.theme.primary
                            SequentialAnimation on opacity {
                                running: dot.visible
                                loops: Animation.Infinite
                                NumberAnimation { from: 0.35; to: 1.0; duration: 900; easing.type: Easing.InOutQuad }
                                NumberAnimation { from: 1.0; to: 0.35; duration: 900; easing.type: Easing.InOutQuad }
                            }
                        }
                    }
                }
            }
        }
    }
    }
}
