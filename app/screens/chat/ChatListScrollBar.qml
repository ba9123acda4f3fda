import QtQuick
import QtQuick.Controls
import Parvel.App

// The chat list's scroll bar. It follows the rows rather than the content
// position: its thumb stands as far along its track as the rows above the
// view are among the rows above the last page (the view at the newest
// message), and a drag of the thumb puts that share of rows above the view.
// Positions estimated for rows not yet made (they change as rows are made)
// move neither.
ScrollBar {
    id: bar
    objectName: "messageScrollBar"
    // The message list and the list area that moves it (ChatMessageList).
    property ListView list: null
    property var host: null
    orientation: Qt.Vertical
    policy: ScrollBar.AsNeeded
    active: hovered || pressed || (list !== null && list.moving) || thumbShown.running
    // Moved by the user (a drag or a press in the track): the list follows.
    onPositionChanged: if (!writingThumb && list !== null && host !== null) thumbMoved()
    onPressedChanged: if (!pressed) updateThumb()
    // The thumb shows a moment after each move of the user's (a key, the
    // wheel), as a flick shows it; the app's own moves leave it hidden.
    Timer { id: thumbShown; interval: 600 }
    Connections {
        target: bar.list
        function onContentYChanged() {
            if (bar.host !== null && bar.host.userInput) thumbShown.restart()
            bar.updateThumb()
        }
        function onContentHeightChanged() { bar.updateThumb() }
        function onHeightChanged() { bar.updateThumb() }
        function onCountChanged() { bar.updateThumb() }
    }

    // The rows above the view, the part of the top one above its edge counted.
    function rowsAbove() {
        const top = host.rowAt(list.contentY)
        if (top.item) return list.count - 1 - top.index + Math.min(1, top.into / Math.max(1, top.item.height))
        // In the top margin, at the oldest message; else between rows made.
        const oldest = list.itemAtIndex(list.count - 1)
        return oldest && list.contentY <= oldest.y ? 0 : rowsAboveLastPage()
    }
    // The rows above the view at the newest message, as last seen there (the
    // rows that the last page shows are taken to stay as many).
    property real rowsInLastPage: 0
    function rowsAboveLastPage() { return Math.max(1, list.count - rowsInLastPage) }
    function updateThumb() {
        if (bar.pressed || list === null || host === null || list.count === 0) return
        const above = rowsAbove()
        if (list.itemAtIndex(0) && Math.abs(host.offset()) <= 0.5) rowsInLastPage = Math.max(0, list.count - above)
        const size = Math.max(0, Math.min(1, list.visibleArea.heightRatio))
        const fits = list.count - rowsInLastPage < 0.01 && list.itemAtIndex(0) && list.itemAtIndex(list.count - 1)
        writingThumb = true
        bar.size = fits ? 1 : size
        bar.position = fits ? 0 : (1 - size) * Math.min(1, above / rowsAboveLastPage())
        writingThumb = false
    }
    // Set while the list places the thumb; any other move of it is the user's.
    property bool writingThumb: false
    function thumbMoved() {
        const n = list.count
        if (n === 0) return
        host.beginUserMove()
        const share = size >= 1 ? 1 : Math.max(0, Math.min(1, position / (1 - size)))
        const above = share * rowsAboveLastPage()
        if (share >= 1) {
            list.positionViewAtBeginning()
            list.forceLayout()
            list.contentY = host.pinnedContentY()
        } else if (above < 0.01) {
            host.showOldest()
        } else {
            const index = Math.max(0, Math.min(n - 1, n - 1 - Math.floor(above)))
            if (!list.itemAtIndex(index)) list.positionViewAtIndex(index, ListView.Contain)
            list.forceLayout()
            const item = list.itemAtIndex(index)
            if (item) list.contentY = item.y + (above - Math.floor(above)) * item.height
        }
        host.clampToEnds()
        host.recordAnchor()
        host.endUserMove()
    }
}
