import QtQuick
import QtQuick.Controls
import Parvel.App

// The conversation: a virtualised list laid out bottom to top over the chat's
// rows (row 0 is the newest message, at the bottom), the auto-scroll rules of
// the screen's model, and the jump-to-latest button.
Item {
    id: area
    // The screen's model (a stand-in until the screen hands in its own).
    property ChatScreenModel screenModel: ChatScreenModel {}
    readonly property alias list: list
    // A reply's avatar asks for its persona's profile.
    signal personaProfileRequested(string personaId)

    // The content position that shows the newest message's bottom edge at the
    // list's bottom margin. Read from the newest row itself while it exists: a
    // row that grows (a reply streaming in, its token line and actions appearing
    // at the end) can move its bottom edge, and a fixed position would leave the
    // reply below the visible area.
    function pinnedContentY() {
        const newest = list.itemAtIndex(0)
        if (!newest) return list.startY
        return newest.y + newest.height + list.bottomMargin - list.height
    }
    // Offset from the newest message: 0 at the bottom, growing towards older ones.
    // Far from the newest row (not made), rows the list placed by estimate may
    // stand anywhere: the offset is at least the distance to the newest row made.
    function offset() {
        if (list.itemAtIndex(0) || list.count === 0) return pinnedContentY() - list.contentY
        const bottom = rowAt(list.contentY + list.height - 1)
        const beyond = bottom.item ? bottom.item.y + bottom.item.height + list.bottomMargin - list.height - list.contentY : 0
        return Math.max(list.startY - list.contentY, beyond + 1)
    }
    function scrollToBottom(animate) {
        settle.stop()
        stickToOldest = false
        ownMove = true
        // Far from the newest row it is not made yet: go there first.
        if (!list.itemAtIndex(0)) list.positionViewAtBeginning()
        if (animate) {
            settleFrom = list.contentY
            settle.start()
        } else {
            list.contentY = pinnedContentY()
        }
        ownMove = false
    }
    // The animated move to the newest message reads its end again at every
    // step: rows that change while it runs (a failed send's empty reply row
    // going, its retry line and the error banner coming) move the newest
    // message, and an end taken once at the start left the list beside it,
    // the failed message out of view.
    property real settleFrom: 0
    property real settleProgress: 0
    onSettleProgressChanged: {
        if (!settle.running) return
        ownMove = true
        list.contentY = settleFrom + (pinnedContentY() - settleFrom) * settleProgress
        ownMove = false
    }
    property bool inFrame: false
    function frame() {
        if (list.count === 0) return
        // Within a move of ours or of the user's (a key, a wheel turn), the
        // layout it causes is looked at once the move is over.
        if (inFrame || userInput) {
            Qt.callLater(area.frame)
            return
        }
        inFrame = true
        try {
            frameNow()
        } finally {
            inFrame = false
        }
    }
    function frameNow() {
        list.forceLayout()
        // A thumb held still moves nothing: the rows laid out meanwhile are
        // held like any others; only a drag of the list itself is left alone.
        const dragging = list.moving
        if (stickToOldest && !dragging) {
            ownMove = true
            showOldest()
            ownMove = false
        }
        var result = area.screenModel.onListFrame(offset(), anchorDrift(), dragging)
        if (result.shift !== 0) {
            // Ours: the place being held is not moved by it.
            holdingShift = true
            list.contentY = list.contentY + result.shift
            holdingShift = false
        }
        // A move to the newest message under way gets there itself.
        if (result.repin && !settle.running) scrollToBottom(false)
        else if (!dragging && !settle.running) {
            // Rows made at either end since the last move show where it ends.
            ownMove = true
            clampToEnds()
            ownMove = false
        }
        holding = result.holds
        if (!holding) recordAnchor()
    }

    // The message at the top edge of the view and its top edge's place on
    // screen: when content grows or shrinks under it (a reply streaming in,
    // rows the list made by estimate laid out), the frame puts it back where
    // the user was reading it. Read only after the list has laid its rows
    // out: a row that had grown still stood where it was until then, and the
    // list itself moves some rows (and its content position) to keep the
    // first one shown in place.
    property string anchorId: ""
    property real anchorTop: 0
    // While the frame holds that place (the list not following the newest
    // message), only the user's moves and the app's own jumps record another:
    // taken again after every shift, the list's rounding of each added up,
    // and taken after a move of the list's own, the layout that caused it
    // stayed in.
    property bool holding: false
    property bool holdingShift: false
    // Set around a move of the app's own that goes somewhere else on purpose
    // (a jump to either end, to a search hit, following the newest message).
    property bool ownMove: false
    function recordAnchor(row) {
        list.forceLayout()
        // The row at the top edge (or the one given): rows laid out again
        // below the view do not move it on screen.
        let index = row !== undefined && list.itemAtIndex(row) ? row : list.indexAt(list.width / 2, list.contentY + 1)
        if (index < 0) index = list.indexAt(list.width / 2, list.contentY + list.height / 2)
        const item = index >= 0 ? list.itemAtIndex(index) : null
        anchorId = item ? item.messageId : ""
        anchorTop = item ? item.y - list.contentY : 0
    }
    function anchorDrift() {
        if (anchorId.length === 0) return 0
        const index = area.screenModel.rows.rowForMessageId(anchorId)
        const item = index >= 0 ? list.itemAtIndex(index) : null
        return item ? (item.y - list.contentY) - anchorTop : 0
    }
    // Home keeps the list at the oldest message while the rows it makes there
    // (estimated before, measured now) change the content's height.
    property bool stickToOldest: false

    // The user is moving the list: dragging or flicking it or holding the
    // scroll bar. The app's own moves (following the reply, a jump) go through
    // contentY and are none of these.
    readonly property bool userMoving: list.moving || scrollBar.pressed
    // Set around a move the user asked for that is made at once (a key, a
    // wheel turn, a move of the thumb).
    property bool userInput: false
    onUserMovingChanged: {
        // The user's move takes over from a move of ours still under way.
        if (userMoving) {
            settle.stop()
            stickToOldest = false
        }
        else {
            area.screenModel.onUserMoveEnded(offset())
            Qt.callLater(area.frame)
        }
    }
    function endUserInput() { userInput = false }
    function reportScroll() {
        if (userMoving || userInput) area.screenModel.onUserScrolled(offset())
        else area.screenModel.onListScrolled(offset())
        // Wherever the list was moved to is the place to hold. A move of the
        // list's own while the place is held (or about to be, the user having
        // just moved away) is not: taken between a row's growth and the
        // frame's shift, the growth stayed in.
        const held = holding || area.screenModel.userScrolledAway
        if (!holdingShift && (!held || list.moving || userInput || ownMove)) recordAnchor()
    }
    // The content positions of either end, where the row there is made:
    // the oldest message's top at the top margin, the newest one's bottom at
    // the bottom margin. Rows far away are placed by estimate, so no end is
    // known until its row is made.
    function oldestContentY() {
        const oldest = list.count > 0 ? list.itemAtIndex(list.count - 1) : null
        return oldest ? oldest.y - list.topMargin : -Infinity
    }
    function newestContentY() { return list.itemAtIndex(0) ? pinnedContentY() : Infinity }
    // Keeps the view within the rows: a chat shorter than the view stands at
    // its bottom edge.
    function clampToEnds() {
        list.forceLayout()
        const top = oldestContentY()
        const bottom = newestContentY()
        if (top > bottom) list.contentY = bottom
        else if (list.contentY < top - 0.5) list.contentY = top
        else if (list.contentY > bottom + 0.5) list.contentY = bottom
    }
    // The row at the content position `y` (-1 in a margin) and the part of
    // it above `y`.
    function rowAt(y) {
        const index = list.indexAt(list.width / 2, y)
        const item = index >= 0 ? list.itemAtIndex(index) : null
        return item ? { index: index, item: item, into: y - item.y } : { index: -1, item: null, into: 0 }
    }
    // Moves the view by `pixels` (positive: towards newer messages), as keys
    // and the wheel ask. A row in view before and after the move is put where
    // the move takes it, and the view is held on it while the rows that came
    // into view are laid out: a move of the content position alone lands
    // wherever the list's estimates of the rows it makes meanwhile put things.
    function scrollBy(pixels) {
        beginUserMove()
        // Taken from the rows as they are drawn (the layout that follows may
        // move them: the page is one of what the user sees), and from the
        // position last asked for when nothing moved since: the list rounds
        // the position it is given, and the rounding of each move added up.
        const from = Math.abs(list.contentY - askedContentY) < 1 ? askedContentY : list.contentY
        const target = Math.max(oldestContentY(), Math.min(newestContentY(), from + pixels))
        const moved = target - from
        // The row that the move takes to the edge it moves away from: in view
        // before the move, so laid out already, and in view after it.
        const kept = Math.abs(moved) < list.height - 2 ? rowAt(from + (moved > 0 ? moved + 1 : list.height + moved - 1))
                                                       : rowAt(-Infinity)
        const keptTop = kept.item ? kept.item.y - from : 0
        list.contentY = target
        if (kept.item) {
            list.forceLayout()
            const item = list.itemAtIndex(kept.index)
            if (item) list.contentY = item.y - (keptTop - moved)
        }
        clampToEnds()
        askedContentY = list.contentY
        if (kept.item) recordAnchor(kept.index)
        endUserMove()
        area.screenModel.onUserMoveEnded(offset())
    }
    property real askedContentY: NaN
    // A move of the user's starts: it takes over from a move of ours.
    function beginUserMove() {
        settle.stop()
        stickToOldest = false
        userInput = true
    }
    function endUserMove() { userInput = false }
    // The oldest message at the top, its top edge at the top margin.
    function showOldest() {
        if (!list.itemAtIndex(list.count - 1)) list.positionViewAtEnd()
        list.forceLayout()
        const top = oldestContentY()
        if (top > -Infinity) list.contentY = top
    }
    function scrollToOldest() {
        settle.stop()
        userInput = true
        showOldest()
        userInput = false
        stickToOldest = true
        area.screenModel.onUserMoveEnded(offset())
    }
    // One notch of the wheel moves the platform's lines per notch, 20 px each;
    // a touchpad's pixels move as many pixels.
    readonly property real wheelStep: Qt.styleHints.wheelScrollLines * 20
    function wheelTurned(event) {
        const pixels = event.pixelDelta.y !== 0 ? -event.pixelDelta.y : -event.angleDelta.y / 120 * wheelStep
        if (pixels !== 0) scrollBy(pixels)
    }

    ListView {
        id: list
        objectName: "messageList"
        anchors.fill: parent
        // Rows scrolled past the list's edges are not drawn: unclipped, they ran
        // on under the composer and its tool bar, where their text crossed the
        // field's own.
        clip: true
        // The content position that shows the newest message at the bottom edge.
        // A bottom-to-top list lays row 0 out just above y = 0, so this never
        // depends on originY and contentHeight: those are estimates that change
        // one after the other, and a position read between the two changes
        // would jump to the oldest rows and make every row of a long chat.
        readonly property real startY: bottomMargin - height
        verticalLayoutDirection: ListView.BottomToTop
        topMargin: 16
        bottomMargin: 16
        leftMargin: 16
        rightMargin: 16
        spacing: 0
        model: area.screenModel.rows
        // Rows up to two views' heights beyond either edge are made ahead, a
        // slice at a time between frames. With the default 320 px a scroll
        // ran past the rows made ahead, and each row coming into view was
        // made whole inside the frame that showed it. Which rows are made ahead
        // follows the way the list last moved: right after a chat opens at its
        // newest message, none may be until the user scrolls.
        cacheBuffer: Math.max(320, Math.round(2 * height))
        // While the user reads away from the newest messages, rows scrolled
        // out beyond that are kept for the rows coming in, which then only
        // take new values: a row made whole in the frame that shows it cost up
        // to 25 ms when many came due at once. At the newest messages (a reply
        // streaming, a chat just opened) rows that leave are let go and the
        // kept ones with them: kept rows refilled reply after reply left the
        // allocator holding about 30 MB more free over a day of 200 replies.
        // A chat opening never takes the rows of the chat before.
        reuseItems: area.screenModel.showJumpToLatest && !area.rowsResetting
        boundsBehavior: Flickable.StopAtBounds
        // The list draws no highlight, but without this its invisible default
        // one glides after the current row at every change of that row's size:
        // a few frames at the display's rate for each line a streaming reply adds.
        highlightFollowsCurrentItem: false
        delegate: Item {
            id: row
            required property string messageId
            required property string role
            required property string answer
            required property string content
            required property int versionCount
            required property int versionIndex
            required property var statChips
            required property var infoChips
            required property string tokenLine
            required property string reasoning
            required property string timeText
            required property string shortModel
            required property bool isStreaming
            required property bool isFailed
            required property bool isTrace
            required property bool isLatestTurn
            required property var fileAttachments
            required property var images
            required property var generatedImagePaths
            required property string comfyImageInfo
            required property var toolMessages
            required property real thinkingDurationMs
            required property string participantId
            width: list.width - list.leftMargin - list.rightMargin
            height: bubble.implicitHeight
            // A row laid out again moves the rows beyond it: the frame puts
            // the view back on the message being read.
            onHeightChanged: Qt.callLater(area.frame)
            // A kept row waits hidden: it is not drawn, and nothing that looks
            // for the messages on screen finds the one it showed last.
            ListView.onPooled: row.visible = false
            ListView.onReused: {
                row.visible = true
                bubble.forgetViewState()
            }
            MessageBubble {
                id: bubble
                availableWidth: row.width
                messageId: row.messageId
                transcriptionJobId: row.role === "user" && /^[0-9]+_user$/.test(row.messageId) ? row.messageId.slice(0, -5) : ""
                chatSettings: area.screenModel.chatSettings
                role: row.role
                speaker: row.participantId.length > 0
                         ? (area.screenModel.groupParticipants.find(p => p.id === row.participantId) ?? null) : null
                answer: row.answer
                reasoning: row.reasoning
                timeText: row.timeText
                shortModel: row.shortModel
                content: isStreaming ? "" : row.content
                versionCount: row.versionCount
                versionIndex: row.versionIndex
                statChips: row.statChips
                infoChips: row.infoChips
                tokenLine: row.tokenLine
                showRuntimeInfo: area.screenModel.showRuntimeInfo
                isStreaming: row.isStreaming && area.screenModel.sending && row.role === "assistant"
                isFailed: row.isFailed
                isTrace: row.isTrace
                isLatestTurn: row.isLatestTurn
                highlighted: area.screenModel.highlightedMessageId === row.messageId
                fullWidth: area.screenModel.fullWidthAssistant
                fontSize: area.screenModel.chatFontSize
                iconSize: area.screenModel.chatIconSize
                actions: isStreaming ? [] : area.screenModel.messageActions(row.role, row.content, false, row.isLatestTurn,
                                                         area.screenModel.sending, area.screenModel.isGroupChat)
                isRetrying: row.role === "user" && area.screenModel.replayingMessageId === row.messageId
                phaseLabels: area.screenModel.phaseLabels
                fileAttachments: row.fileAttachments
                images: row.images
                generatedImagePaths: row.generatedImagePaths ?? []
                comfyImageInfo: row.comfyImageInfo ?? ""
                toolMessages: row.toolMessages
                thinkingDurationMs: row.thinkingDurationMs
                // Low-battery mode: the reply being written, and the latest one while a send runs, as plain text.
                plainText: area.screenModel.lowBatteryMode && row.role !== "user"
                           && (isStreaming || (row.isLatestTurn && area.screenModel.sending))
                look: area.screenModel.look
                onToolTapped: function(message) { sheets.showTool(message) }
                onImageTapped: function(address) { sheets.showImage(address) }
                onGeneratedMediaTapped: function(path) { sheets.showMedia(path) }
                onComfyDetailsRequested: function(info) { sheets.showComfyDetails(info) }
                chatProvider: area.screenModel.chatProvider
                settingsProvider: area.screenModel.settingsProvider
                onMemoryRowTapped: function(tint) { sheets.showMemory(row.messageId, tint) }
                onAttachmentTapped: function(attachmentId) { sheets.tapAttachment(row.messageId, attachmentId) }
                onAttachmentLongPressed: function(attachmentId) { sheets.longPressAttachment(row.messageId, attachmentId) }
                onCopyRequested: function(text) { area.screenModel.copyText(text) }
                onActionRequested: function(value) { area.screenModel.runMessageAction(value, row.messageId) }
                onVersionSelected: function(index) { area.screenModel.selectVersion(row.messageId, index) }
                onSwiped: function(velocity) {
                    area.screenModel.selectVersion(row.messageId,
                                                   area.screenModel.versionForSwipe(velocity, row.versionIndex, row.versionCount))
                }
                onRetryRequested: area.screenModel.retryMessage(row.messageId)
                onAvatarTapped: {
                    const id = area.screenModel.profilePersonaIdForMessage(row.messageId)
                    if (id.length > 0) area.personaProfileRequested(id)
                }
            }
        }
        onContentYChanged: area.reportScroll()
        // At once, in the layout that grew the rows: the frame drawn next
        // shows the text being read where it was, not one frame displaced.
        onContentHeightChanged: area.frame()
        onOriginYChanged: if (area.stickToOldest) Qt.callLater(area.frame)
        onCountChanged: Qt.callLater(area.frame)
        // A banner, the composer or the window changing the height moves the
        // newest message's position without moving contentY: the offset is
        // read again, and the list re-pins when it follows the newest message.
        onStartYChanged: {
            area.screenModel.onListScrolled(area.offset())
            Qt.callLater(area.frame)
        }

        // The wheel moves the list itself, by the same step for every notch:
        // left to the list, each notch flicked it, as far as the speed of the
        // turn made it go.
        WheelHandler {
            target: null
            orientation: Qt.Vertical
            onWheel: function(event) { area.wheelTurned(event) }
        }

        // Keys the list gets while it (or a message in it) has the focus;
        // Home and End (with Ctrl or without) go to either end.
        Keys.onPressed: function(event) {
            const line = 48
            const page = Math.max(line, list.height - 64)
            switch (event.key) {
            case Qt.Key_Up: area.scrollBy(-line); break
            case Qt.Key_Down: area.scrollBy(line); break
            case Qt.Key_PageUp: area.scrollBy(-page); break
            case Qt.Key_PageDown: area.scrollBy(page); break
            case Qt.Key_Home: area.scrollToOldest(); break
            case Qt.Key_End: area.screenModel.jumpToLatest(); break
            default: return
            }
            event.accepted = true
        }
        // A press in the list gives it the keys (a click in the composer takes
        // them back), once the press is known to be the list's: one that a
        // popup or a page over the list took, or a button inside a message,
        // cancels this handler right after it is delivered. A sheet or field
        // that took the focus since the press keeps it.
        TapHandler {
            id: focusTap
            property bool focusPending: false
            property Item focusAtPress: null
            function takeFocus() {
                if (!focusPending) return
                focusPending = false
                if (list.Window.activeFocusItem === focusAtPress) list.forceActiveFocus()
            }
            onPressedChanged: {
                if (!pressed) return
                focusPending = true
                focusAtPress = list.Window.activeFocusItem
                Qt.callLater(takeFocus)
            }
            onCanceled: focusPending = false
            onTapped: takeFocus()
        }

        NumberAnimation {
            id: settle
            target: area
            property: "settleProgress"
            from: 0
            to: 1
            duration: 300
            easing.type: Easing.OutCubic
            // Rows that changed in its last step are looked at once it is over.
            onFinished: Qt.callLater(area.frame)
        }
    }

    ChatListScrollBar {
        id: scrollBar
        anchors.top: list.top
        anchors.bottom: list.bottom
        anchors.right: list.right
        list: list
        host: area
    }

    // From the rows' reset until the new chat's rows are made.
    property bool rowsResetting: false
    Connections {
        target: area.screenModel.rows
        function onModelAboutToBeReset() { area.rowsResetting = true }
        function onModelReset() { Qt.callLater(area.endRowsReset) }
    }
    function endRowsReset() { rowsResetting = false }

    Connections {
        target: area.screenModel
        function onScrollToBottomRequested(animate) { area.scrollToBottom(animate) }
        function onScrollToRowRequested(row) {
            area.stickToOldest = false
            area.ownMove = true
            list.positionViewAtIndex(row, ListView.Center)
            area.ownMove = false
        }
        function onEditDialogRequested(messageId, content, isUser) { sheets.edit(messageId, content, isUser) }
        function onDeleteDialogRequested(messageId) { sheets.askDelete(messageId) }
    }

    Rectangle {
        id: jump
        objectName: "jumpToLatestButton"
        visible: area.screenModel.showJumpToLatest && list.count > 0
        width: 44; height: 44; radius: 22
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        color: ThemeProvider.theme.primaryContainer
        AppIcon { anchors.centerIn: parent; name: "arrow_downward"; size: 22; color: ThemeProvider.theme.onPrimaryContainer }
        ToolTipArea { text: "Scroll to bottom" }
        TapHandler { onTapped: area.screenModel.jumpToLatest() }
        KeyTap { onActivated: area.screenModel.jumpToLatest() }
    }

    // What a message opens: its file preview and the sheets and dialogs of
    // its actions.
    ChatMessageSheets {
        id: sheets
        anchors.fill: parent
        screenModel: area.screenModel
    }
}
