import QtQuick
import Parvel.App

// The collapsible reasoning panel that opens a reply: "Thinking" with typing
// dots while the reasoning streams, "Thought" and the thinking time once it is
// done, the reply's web sources and tool badges, and the reasoning as plain
// text when unfolded. Starts collapsed.
Column {
    id: panel

    property color textColor: "black"
    property string reasoning: ""
    property bool isThinking: false
    property real durationMs: -1
    property var toolMessages: []
    property bool fullWidth: false
    property bool expanded: false

    signal toolTapped(var message)

    // Collapsed again, as a freshly made panel starts.
    function forgetViewState() {
        expanded = false
        pile.forgetViewState()
    }

    readonly property string title: isThinking ? (AppLocalizations.texts.thinking ?? "Thinking") : "Thought"
    readonly property string durationLabel: {
        if (isThinking || durationMs < 0) return ""
        const seconds = Math.floor(durationMs / 1000)
        return Math.floor(seconds / 60) + ":" + String(seconds % 60).padStart(2, "0")
    }
    readonly property var sources: ToolTraceHelper.sources(toolMessages)
    readonly property var badges: ToolTraceHelper.badges(toolMessages)

    function tint(alpha) { return Qt.rgba(textColor.r, textColor.g, textColor.b, alpha) }

    Item {
        id: header
        width: panel.width
        height: headerRow.implicitHeight + 8

        // Below the header's content: taps on badges and sources stay theirs.
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: panel.expanded = !panel.expanded
        }

        Row {
            id: headerRow
            y: 4
            width: parent.width
            spacing: 0

            Text {
                textFormat: Text.PlainText
                id: titleText
                text: panel.title
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: panel.tint(0.7)
                anchors.verticalCenter: parent.verticalCenter
            }
            Item { width: panel.durationLabel.length > 0 ? 3 : 0; height: 1 }
            Text {
                id: durationText
                visible: panel.durationLabel.length > 0
                text: panel.durationLabel
                font.pixelSize: ThemeProvider.theme.labelSmall
                color: panel.tint(0.45)
                anchors.verticalCenter: parent.verticalCenter
            }
            ThinkingDots {
                id: dots
                visible: panel.isThinking
                dotColor: panel.textColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Item {
                id: middle
                height: Math.max(pile.height, badgeRow.height)
                width: Math.max(0, headerRow.width - titleText.width - durationText.width - 3
                                - (dots.visible ? dots.width : 0) - 8 - 16 - 6 - 20)
                anchors.verticalCenter: parent.verticalCenter

                SearchSourcePile {
                    id: pile
                    x: 8
                    sources: panel.sources
                    compact: true
                    textColor: panel.textColor
                    availableWidth: middle.width - 8 - (badgeRow.visible ? badgeRow.width + 6 : 0)
                    anchors.verticalCenter: parent.verticalCenter
                }
                ToolBadgeRow {
                    id: badgeRow
                    visible: panel.badges.length > 0
                    x: middle.width - width
                    badges: panel.badges
                    compact: true
                    textColor: panel.textColor
                    anchors.verticalCenter: parent.verticalCenter
                    onBadgeTapped: index => panel.toolTapped(panel.toolMessages[index])
                }
            }
            Item { width: 8; height: 1 }
            ThinkBrainIcon {
                size: 16
                width: 16
                height: 16
                color: panel.tint(0.5)
                active: true
                anchors.verticalCenter: parent.verticalCenter
            }
            Item { width: 6; height: 1 }
            AppIcon {
                name: "expand_more"
                size: 20
                color: panel.textColor
                rotation: panel.expanded ? 180 : 0
                anchors.verticalCenter: parent.verticalCenter
                Behavior on rotation {
                    NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                }
            }
        }
    }

    Item {
        id: bodyClip
        width: panel.width
        height: panel.expanded ? reasoningBox.height : 0
        opacity: panel.expanded ? 1 : 0
        clip: true
        visible: height > 0
        Behavior on height { NumberAnimation { duration: 200 } }
        Behavior on opacity { NumberAnimation { duration: 200 } }

        Rectangle {
            id: reasoningBox
            width: parent.width
            height: reasoningText.implicitHeight + 20
            radius: 8
            color: panel.tint(0.04)

            Rectangle {
                visible: !panel.fullWidth
                width: 2
                height: parent.height
                color: panel.tint(0.15)
            }
            Text {
                id: reasoningText
                x: 12
                y: 10
                width: parent.width - 24
                text: panel.expanded ? panel.reasoning : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
                lineHeight: 1.4
                color: panel.tint(0.7)
            }
        }
    }
}
