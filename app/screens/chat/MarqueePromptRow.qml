import QtQuick
import Parvel.App

// One drifting row of prompt cards: three copies of the chips side by side,
// shifted by the offset modulo one copy's width. The drift is an animator (it
// runs on the render thread, the GUI thread does nothing per frame) and runs
// only while the row is shown, enabled, neither held nor dragged, and the
// window may show decorative motion; stopping folds the drift into the offset.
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
    property real dragStartX: 0
    property real dragStartOffset: 0
    readonly property bool drifting: visible && enabled && !held && !dragging && cycleWidth > 1 && speed > 0
                                     && MotionGate.allowed
                                     && Window.visibility !== Window.Minimized && Window.visibility !== Window.Hidden

    PromptCardDeck { id: motion }

    height: 44
    clip: true
    onItemsChanged: { cycleWidth = 0; Qt.callLater(measure) }
    Component.onCompleted: { place(); Qt.callLater(measure) }
    onDriftingChanged: syncDrift()
    onCycleWidthChanged: syncDrift()
    onReverseChanged: syncDrift()
    onSpeedChanged: syncDrift()

    function measure() {
        // A call scheduled before the row went away finds nothing to measure.
        if (!firstCopyHolder || !firstCopyHolder.item) return
        if (firstCopyHolder.item.width >= 8) cycleWidth = firstCopyHolder.item.width + 10
    }

    // Shows the strip at the offset, standing still.
    function place() {
        strip.x = -motion.visualOffset(row.offset, row.cycleWidth)
    }

    // Stops the drift where it is (the strip's position becomes the offset) and
    // starts it again from there when the row should drift.
    function syncDrift() {
        if (drift.running) {
            drift.stop()
            row.offset = -strip.x
        }
        place()
        if (!row.drifting) return
        // First the rest of the current cycle, then whole cycles for ever (see onFinished).
        const v = -strip.x
        drift.loops = 1
        drift.from = -v
        drift.to = row.reverse ? 0 : -row.cycleWidth
        drift.duration = Math.max(1, Math.abs(drift.to - drift.from) / row.speed * 1000)
        drift.start()
    }

    XAnimator {
        id: drift
        target: strip
        onFinished: {
            if (!row.drifting) return
            drift.from = row.reverse ? -row.cycleWidth : 0
            drift.to = row.reverse ? 0 : -row.cycleWidth
            drift.duration = row.cycleWidth / row.speed * 1000
            drift.loops = Animation.Infinite
            drift.start()
        }
    }

    Row {
        id: strip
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
            if (active) {
                // Holding stops the drift first, so the offset is where the strip stands.
                row.held = true
                row.dragging = true
                row.dragStartX = centroid.position.x
                row.dragStartOffset = row.offset
            } else {
                row.dragging = false
                row.held = false
            }
        }
        onCentroidChanged: if (active && row.cycleWidth > 1) {
            row.offset = row.dragStartOffset - (centroid.position.x - row.dragStartX)
            row.place()
        }
    }
    TapHandler {
        gesturePolicy: TapHandler.DragThreshold
        onPressedChanged: row.held = pressed
    }
}
