import QtQuick
import QtQuick.Shapes
import Parvel.App

// The live panel above the composer while a reply is made: the phase with a
// brain glyph (reasoning), a progress ring (a known progress, orange while a
// model loads) or the pulse, and, when the model reasons, a chevron that
// unfolds the reasoning as it arrives, following its end until the user
// scrolls it back. The unfolded choice is the chat screen's, for every panel
// of the run.
Item {
    id: panel
    objectName: "streamingThinkingIndicator"
    property string status: ""
    // 0..1, or below 0 when unknown.
    property real progress: -1
    property bool reasoningMode: false
    property string reasoning: ""
    property bool modelLoading: false
    // The classic strip instead of the card with its shine border.
    property bool legacyLook: false
    property bool expanded: false
    property real fontSize: ThemeProvider.theme.bodySmall
    signal expandedToggled(bool expanded)

    readonly property bool dark: ThemeProvider.theme.dark
    readonly property bool hasReasoning: reasoning.length > 0
    readonly property bool showsBody: hasReasoning && expanded
    readonly property color accent: dark ? AppPalette.lilac : ThemeProvider.theme.primary
    readonly property color headerText: legacyLook ? ThemeProvider.theme.onPrimaryContainer
                                                   : Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                                             ThemeProvider.theme.onSurface.b, dark ? 0.88 : 0.82)

    implicitHeight: card.height + (legacyLook ? 0 : 8)

    Rectangle {
        id: card
        x: panel.legacyLook ? 0 : 12
        width: panel.width - 2 * x
        height: header.height + (panel.showsBody ? body.height + 12 : 0)
        radius: panel.legacyLook ? 0 : 16
        color: panel.legacyLook ? Qt.rgba(ThemeProvider.theme.primaryContainer.r, ThemeProvider.theme.primaryContainer.g,
                                          ThemeProvider.theme.primaryContainer.b, 0.3)
                                : panel.dark ? AppPalette.thinkingCardDark : ThemeProvider.theme.surfaceContainerHighest
        Rectangle {
            visible: panel.legacyLook
            width: parent.width
            height: 1
            color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.2)
        }
        ComposerShineBorder {
            visible: !panel.legacyLook
            anchors.fill: parent
            color: panel.accent
            cornerRadius: 16
            sideFraction: 0.55
            wrapped: true
        }

        Item {
            id: header
            objectName: "thinkingIndicatorHeader"
            width: parent.width
            height: Math.max(statusText.implicitHeight, 20) + 20
            // The leading mark: reasoning, a known progress, or the pulse.
            Item {
                id: mark
                x: 14
                width: 16; height: 16
                anchors.verticalCenter: parent.verticalCenter
                ThinkBrainIcon {
                    objectName: "thinkingIndicatorBrain"
                    visible: panel.reasoningMode
                    anchors.fill: parent
                    size: 16
                    color: ThemeProvider.theme.primary
                    active: true
                }
                Shape {
                    objectName: "thinkingIndicatorRing"
                    visible: !panel.reasoningMode && panel.progress >= 0
                    anchors.fill: parent
                    ShapePath {
                        strokeColor: Qt.rgba(ringColor.r, ringColor.g, ringColor.b, 0.2)
                        readonly property color ringColor: panel.modelLoading ? AppPalette.materialOrange : ThemeProvider.theme.primary
                        strokeWidth: 2
                        fillColor: "transparent"
                        PathAngleArc { centerX: 8; centerY: 8; radiusX: 7; radiusY: 7; startAngle: 0; sweepAngle: 360 }
                    }
                    ShapePath {
                        strokeColor: panel.modelLoading ? AppPalette.materialOrange : ThemeProvider.theme.primary
                        strokeWidth: 2
                        capStyle: ShapePath.RoundCap
                        fillColor: "transparent"
                        PathAngleArc {
                            centerX: 8; centerY: 8; radiusX: 7; radiusY: 7
                            startAngle: -90
                            sweepAngle: 360 * Math.max(0, Math.min(1, panel.progress))
                        }
                    }
                }
                TypingDots {
                    visible: !panel.reasoningMode && panel.progress < 0
                    anchors.verticalCenter: parent.verticalCenter
                    color: ThemeProvider.theme.primary
                }
            }
            Text {
                id: statusText
                objectName: "chatStatusText"
                anchors.left: mark.right
                anchors.leftMargin: panel.progress < 0 && !panel.reasoningMode ? 30 : 12
                anchors.right: chevron.visible ? chevron.left : parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: panel.status
                elide: Text.ElideRight
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: panel.fontSize
                font.weight: Font.DemiBold
                color: panel.headerText
            }
            AppIcon {
                id: chevron
                objectName: "thinkingIndicatorChevron"
                visible: panel.hasReasoning
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                name: panel.expanded ? "expand_less" : "expand_more"
                size: 20
                color: Qt.rgba(panel.headerText.r, panel.headerText.g, panel.headerText.b, 0.7)
            }
            // Without reasoning there is nothing to unfold: the row takes no taps.
            TapHandler {
                enabled: panel.hasReasoning
                onTapped: panel.expandedToggled(!panel.expanded)
            }
        }

        // The reasoning so far, at most 150 high, scrolling inside itself.
        Rectangle {
            id: body
            objectName: "thinkingIndicatorBody"
            visible: panel.showsBody
            x: 12
            y: header.height
            width: parent.width - 24
            height: Math.min(150, reasoningText.implicitHeight + 24)
            radius: 10
            clip: true
            color: Qt.rgba(ThemeProvider.theme.surface.r, ThemeProvider.theme.surface.g, ThemeProvider.theme.surface.b, 0.45)
            border.width: 1
            border.color: Qt.rgba(ThemeProvider.theme.outline.r, ThemeProvider.theme.outline.g, ThemeProvider.theme.outline.b, 0.18)
            Flickable {
                id: scroller
                anchors.fill: parent
                contentWidth: width
                contentHeight: reasoningText.implicitHeight + 24
                boundsBehavior: Flickable.StopAtBounds
                // The user's drag leaves the end; coming to rest near it follows again.
                property bool userScrolledAway: false
                readonly property real endY: Math.max(0, contentHeight - height)
                onDraggingChanged: if (dragging) userScrolledAway = true
                onMovementEnded: if (endY - contentY <= 10) userScrolledAway = false
                NumberAnimation { id: follow; target: scroller; property: "contentY"; duration: 100; easing.type: Easing.OutCubic }
                function followEnd() {
                    if (userScrolledAway || !panel.showsBody) return
                    follow.stop()
                    follow.to = endY
                    follow.start()
                }
                onContentHeightChanged: Qt.callLater(followEnd)
                TextEdit {
                    id: reasoningText
                    objectName: "thinkingIndicatorReasoning"
                    x: 12; y: 12
                    width: scroller.width - 24
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    text: panel.reasoning
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    font.italic: true
                    color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                   ThemeProvider.theme.onSurface.b, 0.8)
                }
            }
        }
    }
}
