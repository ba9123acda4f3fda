import QtQuick
import Parvel.App

// The history page: the saved runs under a page header.
Item {
    id: page
    // Drawn over another page: nothing under it takes its input.
    InputBarrier { anchors.fill: parent }
    signal closed()
    Rectangle { anchors.fill: parent; color: ThemeProvider.theme.scaffoldBackground }
    GlassPageHeader {
        id: header
        width: parent.width
        title: "Arena history"
        hasBack: true
        solid: true
        onBack: page.closed()
    }
    ArenaHistoryList {
        id: list
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        onRunOpened: function(runId) { explainer.openRun(list.historyModel, runId) }
    }
    ArenaExplainerPopup { id: explainer }
}
