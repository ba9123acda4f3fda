import QtQuick
import Parvel.App

// The tool steps of a reply that has no reasoning panel: the pile of its web
// sources first, then one badge for every other step. A tap on a badge
// reports the step's message ({role, content}).
Row {
    id: row
    objectName: "toolTraceRow"
    property var toolMessages: []
    property color textColor: ThemeProvider.theme.onSurface
    property real availableWidth: 400
    signal toolTapped(var message)

    readonly property var sources: ToolTraceHelper.sources(toolMessages)
    readonly property var badges: ToolTraceHelper.badges(toolMessages)
    spacing: 6
    visible: toolMessages.length > 0

    // Folded again, as a freshly made row starts.
    function forgetViewState() { pile.forgetViewState() }

    SearchSourcePile {
        id: pile
        objectName: "sourcePile"
        visible: row.sources.length > 0
        sources: row.sources
        compact: false
        textColor: row.textColor
        availableWidth: row.availableWidth - (badgeRow.visible ? badgeRow.width + 6 : 0)
        anchors.verticalCenter: parent.verticalCenter
    }
    ToolBadgeRow {
        id: badgeRow
        objectName: "toolBadges"
        visible: row.badges.length > 0
        badges: row.badges
        compact: false
        textColor: row.textColor
        anchors.verticalCenter: parent.verticalCenter
        onBadgeTapped: index => row.toolTapped(row.toolMessages[index])
    }
}
