import QtQuick
import QtQuick.Controls
import Parvel.App

// One tab of the board: spinner, error, empty state or the cards; the paged
// tab adds a footer with "Load more".
Item {
    id: list
    property var rows: []
    property int feedState: CommunityFeedState.Loading
    property string errorText: ""
    property string emptyIcon: ""
    property string emptyTitle: ""
    property string emptyText: ""
    property bool viewerIsAdmin: false
    property bool paged: false
    property bool hasMore: false
    property bool loadingMore: false
    signal opened(var row)
    signal voteToggled(var row)
    signal retry()
    signal moreWanted()
    signal scrolled(real position, real maxExtent)

    BusyIndicator { anchors.centerIn: parent; visible: list.feedState === CommunityFeedState.Loading; running: visible }
    Column {
        visible: list.feedState === CommunityFeedState.Error
        anchors.centerIn: parent
        spacing: 12
        CommunityEmptyState { icon: ""; text: list.errorText; error: true }
        ChatButton { visible: list.paged; anchors.horizontalCenter: parent.horizontalCenter; text: AppLocalizations.current.text("tryAgain"); onClicked: list.retry() }
    }
    CommunityEmptyState {
        visible: list.feedState === CommunityFeedState.Empty
        anchors.centerIn: parent
        icon: list.emptyIcon; title: list.emptyTitle; text: list.emptyText
    }
    ListView {
        id: view
        visible: list.feedState === CommunityFeedState.List
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        clip: true
        model: list.rows
        boundsBehavior: Flickable.StopAtBounds
        onContentYChanged: if (list.paged && contentHeight > 0) list.scrolled(contentY + height, contentHeight)
        delegate: FeatureRequestCard {
            required property var modelData
            width: view.width
            row: modelData
            viewerIsAdmin: list.viewerIsAdmin
            onOpened: list.opened(modelData)
            onVoteToggled: list.voteToggled(modelData)
        }
        footer: Item {
            width: view.width
            height: 88 + (list.paged && list.hasMore ? 48 : 0)
            BusyIndicator { visible: list.paged && list.hasMore && list.loadingMore; running: visible; anchors.horizontalCenter: parent.horizontalCenter; y: 8; width: 28; height: 28 }
            ChatButton { visible: list.paged && list.hasMore && !list.loadingMore; anchors.horizontalCenter: parent.horizontalCenter; y: 8; text: "Load more"; onClicked: list.moreWanted() }
        }
    }
}
