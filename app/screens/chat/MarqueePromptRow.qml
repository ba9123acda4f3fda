import QtQuick
import Parvel.App

// One drifting row of prompt cards: three copies of the chips side by side,
// shifted by the offset modulo one copy's width. Stops while held or dragged,
// or while not enabled; a stalled frame (over 64 ms) moves nothing.
Item {
    id: row
    property var items: []
    property real phase: 0
    property real speed: 24
    property bool reverse: false
    property bool enabled: true
    signal tapped(var item)

    property real offset: phase
    property real cycleWidth: 0
    property bool held: false
    property bool dragging: false
    property real lastTick: 0
    property real dragStartX: 0
    property real dragStartOffset: 0

    PromptCardDeck { id: motion }

    height: 44
    clip: true
    onItemsChanged: { cycleWidth = 0; Qt.callLater(measure) }
    Component.onCompleted: Qt.callLater(measure)

    function measure() {
        // A call scheduled before the row went away finds nothing to measure.
        if (!firstCopyHolder || !firstCopyHolder.item) return
        if (firstCopyHolder.item.width >= 8) cycleWidth = firstCopyHolder.item.width + 10
        lastTick = 0
    }

    Timer {
        interval: 16
        repeat: true
        running: row.visible && row.enabled && !row.held && !row.dragging && row.cycleWidth > 1
        onRunningChanged: row.lastTick = 0
        onTriggered: {
            var now = Date.now()
            if (row.lastTick > 0)
                row.offset = motion.advance(row.offset, row.speed, now - row.lastTick, row.reverse, row.cycleWidth)
            row.lastTick = now
        }
    }

    Row {
        x: -motion.visualOffset(row.offset, row.cycleWidth)
        spacing: 10
        Repeater {
            model: 3
            delegate: Row {
                required property int index
                id: copy
                spacing: 10
                Component.onCompleted: if (index === 0) firstCopyHolder.item = copy
                Repeater {
                    model: row.items
                    delegate: PromptChip {
                        required property var modelData
                        item: modelData
                        enabled: row.enabled
                        onTapped: row.tapped(modelData)
                    }
                }
            }
        }
    }
    QtObject { id: firstCopyHolder; property Item item: null }

    DragHandler {
        target: null
        xAxis.enabled: true
        yAxis.enabled: false
        onActiveChanged: {
            row.dragging = active
            row.held = active
            if (active) { row.dragStartX = centroid.position.x; row.dragStartOffset = row.offset }
        }
        onCentroidChanged: if (active && row.cycleWidth > 1) row.offset = row.dragStartOffset - (centroid.position.x - row.dragStartX)
    }
    TapHandler {
        gesturePolicy: TapHandler.DragThreshold
        onPressedChanged: row.held = pressed
    }
}
