import QtQuick
import QtQuick.Controls
import Parvel.App

// The community board: Popular, My Requests and Completed, the votes left,
// the unread mark beside the title and the Submit Idea button. A request
// opens in its detail page over the board.
Rectangle {
    id: screen
    property bool embedded: false
    signal back()
    readonly property var t: AppLocalizations.current
    readonly property bool dark: ThemeProvider.theme.dark
    color: embedded ? ThemeProvider.theme.surface : (dark ? AppPalette.pageBackdropDark : AppPalette.pageBackdropLight)

    FeatureRequestsScreenModel {
        id: board
        objectName: "featureBoardModel"
        onMessage: function(text, tone) { GlassToast.show(tone === "error" ? "error" : "info", text) }
        onDetailRequested: function(request, accountId, isAdmin) { detailPage.show(request, accountId, isAdmin) }
    }
    Component.onCompleted: board.start()

    // Header: the page header, or a plain title row when embedded.
    GlassPageHeader {
        id: header
        visible: !screen.embedded
        width: parent.width
        title: screen.t.text("featureRequestsTitle")
        hasBack: true
        onBack: screen.back()
        VotesBadge { visible: board.userKnown && !board.unavailable; remaining: board.remainingVotes }
    }
    Row {
        id: embeddedTitle
        visible: screen.embedded
        x: 24; y: 16
        spacing: 8
        Text {
            text: screen.t.text("featureRequestsTitle")
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleLarge
            font.weight: Font.Bold
        }
        UnreadDot { visible: board.hasUnread; diameter: 9; anchors.verticalCenter: parent.verticalCenter }
    }
    VotesBadge {
        visible: screen.embedded && board.userKnown && !board.unavailable
        anchors.right: parent.right; anchors.rightMargin: 20
        y: 14
        remaining: board.remainingVotes
        onCanvas: false
    }

    Rectangle {
        visible: !screen.embedded
        y: header.height
        width: parent.width
        height: parent.height - y
        radius: 28
        color: ThemeProvider.theme.surface
    }
    Item {
        id: body
        y: screen.embedded ? embeddedTitle.height + 28 : header.height + 8
        width: parent.width
        height: parent.height - y

        // Without the cloud, or without an account.
        Column {
            objectName: "featureBoardUnavailable"
            visible: board.unavailable
            anchors.centerIn: parent
            width: Math.min(420, parent.width - 48)
            spacing: 12
            CommunityEmptyState {
                icon: "cloud_off"
                title: screen.t.text("featureRequestsUnavailable")
                text: screen.t.text("featureRequestsUnavailableDetail")
            }
            ChatButton { anchors.horizontalCenter: parent.horizontalCenter; kind: "filled"; icon: "refresh"; text: screen.t.text("tryAgain"); onClicked: board.retry() }
        }

        Column {
            visible: !board.unavailable
            anchors.fill: parent
            Row {
                id: tabs
                objectName: "featureBoardTabs"
                x: 16
                width: parent.width - 32
                height: 48
                spacing: 8
                Repeater {
                    model: [
                        { label: screen.t.text("popular"), icon: "trending_up" },
                        { label: screen.t.text("myRequests"), icon: "person" },
                        { label: screen.t.text("completed"), icon: "check_circle" }
                    ]
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        readonly property bool selected: board.currentTab === index
                        width: (tabs.width - 16) / 3
                        height: 38
                        anchors.verticalCenter: parent.verticalCenter
                        radius: 19
                        color: selected ? ThemeProvider.theme.primaryContainer : ThemeProvider.theme.surfaceContainerHigh
                        Row {
                            anchors.centerIn: parent
                            spacing: 6
                            AppIcon { name: modelData.icon; size: 16; color: selected ? ThemeProvider.theme.onPrimaryContainer : ThemeProvider.theme.onSurfaceVariant; anchors.verticalCenter: parent.verticalCenter }
                            Text { text: modelData.label; color: selected ? ThemeProvider.theme.onPrimaryContainer : ThemeProvider.theme.onSurfaceVariant; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.labelLarge; font.weight: selected ? Font.Bold : Font.Medium }
                        }
                        TapHandler { onTapped: board.currentTab = index }
                        KeyTap { onActivated: board.currentTab = index }
                    }
                }
            }
            // The three tabs stay alive: positions and pages survive switching.
            StackLayoutLite {
                width: parent.width
                height: parent.height - tabs.height
                currentIndex: board.currentTab
                FeatureRequestList {
                    objectName: "featureBoardPopular"
                    rows: board.popular; feedState: board.popularState; errorText: board.popularError
                    emptyIcon: "lightbulb"; emptyTitle: screen.t.text("noFeatureRequests"); emptyText: screen.t.text("beFirstToSubmit")
                    viewerIsAdmin: board.isAdmin
                    onOpened: function(row) { board.openRequest(row) }
                    onVoteToggled: function(row) { board.toggleVote(row) }
                }
                FeatureRequestList {
                    objectName: "featureBoardMine"
                    rows: board.mine; feedState: board.mineState; errorText: board.mineError
                    emptyIcon: "inbox"; emptyTitle: screen.t.text("noRequestsSubmitted"); emptyText: screen.t.text("tapToSubmitFirst")
                    viewerIsAdmin: board.isAdmin
                    onOpened: function(row) { board.openRequest(row) }
                    onVoteToggled: function(row) { board.toggleVote(row) }
                }
                FeatureRequestList {
                    objectName: "featureBoardCompleted"
                    rows: board.completed; feedState: board.completedState; errorText: board.completedError
                    emptyIcon: "task_alt"; emptyTitle: screen.t.text("noCompletedRequests"); emptyText: screen.t.text("completedRequestsAppear")
                    viewerIsAdmin: board.isAdmin
                    paged: true; hasMore: board.completedHasMore; loadingMore: board.loadingMore
                    onOpened: function(row) { board.openRequest(row) }
                    onVoteToggled: function(row) { board.toggleVote(row) }
                    onRetry: board.reloadCompleted()
                    onMoreWanted: board.loadMore()
                    onScrolled: function(position, maxExtent) { board.completedScrolled(position, maxExtent) }
                }
            }
        }
        ChatButton {
            objectName: "featureBoardSubmit"
            visible: !board.unavailable
            anchors.right: parent.right; anchors.bottom: parent.bottom
            anchors.margins: 20
            kind: "filled"; icon: "add"; text: screen.t.text("submitIdea")
            onClicked: board.submitIdea()
        }
    }

    FeatureRequestDetailPage { id: detailPage; anchors.fill: parent }
}
