import QtQuick
import Parvel.App

// Cards in two columns once the window is wide, there is more than one card and
// the grid has room for two minimum-width columns; otherwise one stacked column.
Item {
    id: grid
    property real columnGap: 16
    property real rowGap: 12
    property real minimumColumnWidth: 280
    default property list<Item> cards
    readonly property bool twoColumns: AdaptiveLayout.isTabletClassLayout(Window.width > 0 ? Window.width : width)
                                       && cards.length > 1
                                       && width >= 2 * minimumColumnWidth + columnGap
    property var watched: [] // the cards whose height changes lay the grid out again
    property bool completed: false

    // Places the cards and takes the height they need. It runs again whenever a
    // card's height changes (a subtitle wrapping in a narrower column), so a row
    // is never cut to the height of an earlier layout.
    function layout() {
        let y = 0
        const columns = twoColumns ? 2 : 1
        const cellWidth = columns === 2 ? (width - columnGap) / 2 : width
        for (let i = 0; i < cards.length; i += columns) {
            let rowHeight = 0
            for (let c = 0; c < columns && i + c < cards.length; ++c) {
                const card = cards[i + c]
                card.parent = grid
                card.x = c * (cellWidth + columnGap)
                card.y = y
                card.width = cellWidth
                rowHeight = Math.max(rowHeight, card.height)
            }
            y += rowHeight
            if (i + columns < cards.length) y += rowGap
        }
        implicitHeight = y
    }
    function layoutLater() { Qt.callLater(grid.layout) }
    function watchCards() {
        for (let i = 0; i < cards.length; ++i) {
            if (watched.indexOf(cards[i]) >= 0) continue
            cards[i].heightChanged.connect(grid.layoutLater)
            watched.push(cards[i])
        }
    }
    onWidthChanged: layout()
    onTwoColumnsChanged: layout()
    onCardsChanged: if (completed) { watchCards(); layout() }
    Component.onCompleted: {
        completed = true
        watchCards()
        layout()
    }
}
