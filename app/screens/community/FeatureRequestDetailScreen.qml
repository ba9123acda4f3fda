import QtQuick
import QtQuick.Controls
import Parvel.App

// One request: its header, the live comment thread and the composer; the
// vote button, the admins' menu and the author's delete in the page header.
Rectangle {
    id: screen
    // Drawn over another page: nothing under it takes its input.
    InputBarrier { anchors.fill: parent }
    property var request: ({})
    property string accountId: ""
    property bool isAdmin: false
    signal back()
    readonly property var t: AppLocalizations.current
    readonly property bool dark: ThemeProvider.theme.dark
    color: dark ? AppPalette.pageBackdropDark : AppPalette.pageBackdropLight

    FeatureRequestDetailModel {
        id: detail
        objectName: "featureDetailModel"
        request: screen.request
        accountId: screen.accountId
        isAdmin: screen.isAdmin
        onMessage: function(text, tone, durationMs) {
            if (tone === "sent") { commentField.text = ""; picker.files = []; return }
            if (durationMs > 4000) GlassToast.showFor(tone === "error" ? "error" : "info", text, durationMs)
            else GlassToast.show(tone === "error" ? "error" : "info", text, tone === "success" ? AppPalette.success : "")
        }
        onCloseRequested: screen.back()
    }
    Component.onCompleted: detail.start()

    GlassPageHeader {
        id: header
        width: parent.width
        title: screen.t.text("featureRequest")
        hasBack: true
        onBack: screen.back()
        GlassCircleIconButton {
            objectName: "featureDetailVote"
            visible: screen.accountId.length > 0
            icon: detail.voted ? "thumb_up" : "thumb_up_off_alt"
            iconColor: detail.voted ? AppPalette.successBright : "white"
            tooltip: detail.voted ? screen.t.text("votedTooltip") : screen.t.text("voteForThis")
            tapEnabled: !(detail.mine && detail.voted)
            // The author's own vote stays: the button says so instead of ignoring the tap.
            opacity: tapEnabled ? 1 : 0.55
            onClicked: detail.toggleVote()
            HoverHandler { id: ownVoteHover; enabled: !parent.tapEnabled }
            ToolTipText { objectName: "featureDetailOwnVoteHint"; shown: ownVoteHover.hovered; text: screen.t.text("votedTooltip") }
        }
        GlassCircleIconButton {
            objectName: "featureDetailAdminMenu"
            visible: screen.isAdmin
            icon: "admin_panel_settings"
            tooltip: screen.t.text("adminControls")
            onClicked: adminMenu.popup()
        }
        GlassCircleIconButton {
            visible: detail.mine && !screen.isAdmin
            icon: "delete"
            iconColor: ThemeProvider.theme.error
            tooltip: screen.t.text("deleteRequest")
            onClicked: deleteRequestDialog.open()
        }
    }
    Menu {
        id: adminMenu
        MenuItem { text: screen.t.text("changeStatus"); onTriggered: statusDialog.open() }
        MenuItem { text: screen.t.text("officialReply"); onTriggered: { replyField.text = detail.replyDraft; replyDialog.open() } }
        MenuItem { text: screen.t.text("adminManageSubmitter"); onTriggered: manageSheet.show(screen.request.submitterName || "", screen.request.userId || "") }
        MenuItem { text: screen.t.text("deleteRequest"); onTriggered: deleteRequestDialog.open() }
    }

    Rectangle {
        id: sheet
        y: header.height
        width: parent.width
        height: parent.height - y
        radius: 28
        color: ThemeProvider.theme.surface

        ListView {
            id: thread
            objectName: "featureDetailThread"
            anchors.top: parent.top
            anchors.bottom: composer.top
            width: parent.width
            anchors.topMargin: 12
            clip: true
            spacing: 12
            leftMargin: 16; rightMargin: 16
            model: detail.comments
            onCountChanged: if (count > 0) Qt.callLater(function() { thread.positionViewAtEnd() })
            header: Column {
                width: thread.width - 32
                spacing: 10
                FeatureRequestHeader { width: parent.width; request: screen.request; model: detail; viewerIsAdmin: screen.isAdmin; onDeleteWanted: deleteRequestDialog.open() }
                Rectangle { width: parent.width; height: 1; color: ThemeProvider.theme.outlineVariant }
                Row {
                    spacing: 6
                    AppIcon { name: "chat_bubble_outline"; size: 18; color: ThemeProvider.theme.onSurfaceVariant }
                    Text { text: screen.t.format("commentsCount", { count: thread.count }); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium; font.weight: Font.DemiBold }
                }
                CommunityEmptyState {
                    objectName: "featureDetailNoComments"
                    visible: detail.commentsState !== CommunityFeedState.List
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: detail.commentsState === CommunityFeedState.Error ? "error_outline" : "forum"
                    title: detail.commentsState === CommunityFeedState.Error ? "" : screen.t.text("noCommentsYet")
                    text: detail.commentsState === CommunityFeedState.Error ? "Could not load comments." : "Be the first to share your thoughts!"
                    error: detail.commentsState === CommunityFeedState.Error
                }
                Item { width: 1; height: 4 }
            }
            footer: Item { width: 1; height: 16 }
            delegate: FeatureCommentBubble {
                required property var modelData
                width: thread.width - 32
                comment: modelData
                viewerIsAdmin: screen.isAdmin
                onDeleteWanted: { deleteCommentDialog.commentId = modelData.id; deleteCommentDialog.open() }
                onManageWanted: manageSheet.show(modelData.authorName || "", modelData.userId)
            }
        }

        Rectangle {
            id: composer
            anchors.bottom: parent.bottom
            width: parent.width
            height: composerColumn.implicitHeight + 20
            color: ThemeProvider.theme.surfaceContainerLow
            Column {
                id: composerColumn
                x: 16; y: 10
                width: parent.width - 32
                spacing: 8
                Rectangle {
                    objectName: "featureDetailLimitNotice"
                    visible: detail.limitReached
                    width: parent.width
                    height: visible ? limitText.implicitHeight + 16 : 0
                    radius: 10
                    color: ThemeProvider.theme.errorContainer
                    Row {
                        x: 10; y: 8
                        spacing: 8
                        AppIcon { name: "info"; size: 18; color: ThemeProvider.theme.error }
                        Text { id: limitText; width: composerColumn.width - 50; wrapMode: Text.Wrap; text: screen.t.format("maxCommentsReached", { count: 5 }); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodySmall }
                    }
                }
                // The person mark tells what the field is once a saved name fills it.
                Row {
                    visible: !screen.isAdmin
                    width: parent.width
                    spacing: 8
                    AppIcon { id: nameMark; name: "person"; size: 20; color: ThemeProvider.theme.onSurfaceVariant; anchors.verticalCenter: parent.verticalCenter }
                    TextField {
                        id: nameField
                        objectName: "featureDetailName"
                        width: parent.width - nameMark.width - parent.spacing
                        text: detail.savedName
                        placeholderText: screen.t.text("yourNameOptional")
                    }
                }
                Row {
                    width: parent.width
                    spacing: 8
                    TextArea {
                        id: commentField
                        objectName: "featureDetailComment"
                        width: parent.width - sendButton.width - 8
                        wrapMode: TextEdit.Wrap
                        placeholderText: screen.isAdmin ? "Reply as Admin..." : "Write a comment..."
                    }
                    ChatButton {
                        id: sendButton
                        objectName: "featureDetailSend"
                        kind: "filled"
                        icon: detail.sending ? "hourglass_empty" : "send"
                        enabled: !detail.sending
                        onClicked: detail.sendComment(commentField.text, nameField.text, picker.files)
                    }
                }
                AttachmentPicker { id: picker; width: parent.width }
            }
        }
    }

    CommunityConfirmDialog {
        id: deleteRequestDialog
        heading: screen.t.text("deleteRequest")
        message: screen.t.text("deleteRequestConfirm")
        onConfirmed: detail.deleteRequest()
    }
    CommunityConfirmDialog {
        id: deleteCommentDialog
        property string commentId: ""
        heading: screen.t.text("deleteCommentTitle")
        message: screen.t.text("deleteComment")
        onConfirmed: detail.deleteComment(commentId)
    }
    CommunitySheet {
        id: statusDialog
        objectName: "featureStatusDialog"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: 320
        Column {
            width: statusDialog.availableWidth
            spacing: 4
            Text { text: screen.t.text("changeStatus"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleMedium; font.weight: Font.Bold; bottomPadding: 8 }
            Repeater {
                model: detail.statuses
                delegate: Rectangle {
                    required property var modelData
                    width: statusDialog.availableWidth
                    height: 40
                    radius: 8
                    color: statusTap.hovered ? ThemeProvider.theme.surfaceContainerHigh : "transparent"
                    Row {
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        Rectangle { width: 12; height: 12; radius: 6; color: modelData.color; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: modelData.label; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium }
                    }
                    AppIcon { visible: modelData.name === screen.request.status; anchors.right: parent.right; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter; name: "check"; size: 18; color: ThemeProvider.theme.primary }
                    HoverHandler { id: statusTap }
                    TapHandler { onTapped: { statusDialog.close(); detail.setStatus(modelData.name) } }
                    KeyTap { onActivated: { statusDialog.close(); detail.setStatus(modelData.name) } }
                }
            }
        }
    }
    CommunitySheet {
        id: replyDialog
        objectName: "featureReplyDialog"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(460, (Overlay.overlay ? Overlay.overlay.width : 460) - 32)
        Column {
            width: replyDialog.availableWidth
            spacing: 10
            Text { text: screen.t.text("officialReply"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleMedium; font.weight: Font.Bold }
            TextArea { id: replyField; width: parent.width; wrapMode: TextEdit.Wrap; placeholderText: screen.t.text("addOfficialResponse"); onTextChanged: detail.replyDraft = text }
            Row {
                anchors.right: parent.right
                spacing: 8
                ChatButton { text: screen.t.text("cancel"); onClicked: replyDialog.close() }
                ChatButton { kind: "filled"; text: screen.t.text("save"); onClicked: { replyDialog.close(); detail.saveReply(replyField.text) } }
            }
        }
    }
    AdminUserManageSheet { id: manageSheet }
}
