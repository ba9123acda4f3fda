import QtQuick
import QtQuick.Controls
import Parvel.App

// Every generated picture (or one chat's) in a grid: Select to delete several,
// a long press starts selecting, a tap opens the picture's details.
GlassSettingsScaffold {
    id: screen
    objectName: "generatedImagesLibrary"
    property ChatProvider chatProvider: null
    property string conversationId: ""
    property bool openedFromChat: false
    readonly property alias library: library
    readonly property alias grid: grid
    // The chat should bring this message into view (from "Show in chat").
    signal showMessage(string messageId)
    // "Open in chat" found the picture's chat: the page holding the library shows it.
    signal openChat(string conversationId, string messageId)
    title: AppLocalizations.current.text(openedFromChat ? "generatedImagesGallery" : "generatedImagesLibrary")

    GeneratedImageLibraryModel {
        id: library
        chatProvider: screen.chatProvider
        conversationId: screen.conversationId
        onChatFound: (conversationId, messageId) => screen.openChat(conversationId, messageId)
        onChatUnavailable: text => GlassToast.show("info", text)
    }

    Button {
        objectName: "librarySelect"
        visible: grid.count > 0
        z: 2
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        text: AppLocalizations.current.text(library.selectMode ? "generatedImagesCancelSelect" : "select")
        onClicked: library.toggleSelectMode()
    }

    ImageGenSpinner {
        anchors.centerIn: parent
        visible: library.loading
        size: 32
        color: ThemeProvider.theme.primary
    }
    Column {
        objectName: "libraryEmpty"
        visible: !library.loading && grid.count === 0
        anchors.centerIn: parent
        spacing: 8
        AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "photo_library"; size: 48; color: ThemeProvider.theme.onSurfaceVariant }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: AppLocalizations.current.text("generatedImagesLibraryEmpty"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyLarge }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: AppLocalizations.current.text("generatedImagesLibraryEmptyHint"); color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall }
    }

    GridView {
        id: grid
        objectName: "libraryGrid"
        anchors.fill: parent
        anchors.topMargin: 52
        anchors.leftMargin: 12
        anchors.rightMargin: 2
        anchors.bottomMargin: deleteBar.visible ? deleteBar.height + 12 : 12
        clip: true
        model: library
        readonly property int columns: library.columnsForWidth(width)
        // A picture picked stays in sight once the delete bar, which comes
        // with the first pick, has taken its room from the grid's bottom.
        function keepInView(index) { Qt.callLater(() => grid.positionViewAtIndex(index, GridView.Contain)) }
        cellWidth: Math.floor(width / columns)
        cellHeight: Math.floor((cellWidth - 10) * 0.78) + 10 + 40
        delegate: Item {
            id: tile
            required property int index
            required property string path
            required property url source
            required property bool exists
            required property bool video
            required property string badge
            required property string caption
            required property bool selected
            width: grid.cellWidth
            height: grid.cellHeight
            Rectangle {
                id: picture
                width: parent.width - 10
                height: Math.floor(width * 0.78)
                radius: 12
                clip: true
                color: ThemeProvider.theme.surfaceContainerHigh
                Image {
                    anchors.fill: parent
                    visible: tile.exists && !tile.video
                    source: tile.exists && !tile.video ? tile.source : ""
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    cache: false
                    // Decoded at tile size, never whole.
                    sourceSize.width: width
                    sourceSize.height: height
                }
                AppIcon {
                    anchors.centerIn: parent
                    visible: !tile.exists || tile.video
                    name: !tile.exists ? "broken_image" : "videocam"
                    size: 36
                    color: ThemeProvider.theme.onSurfaceVariant
                }
                AppIcon { anchors.centerIn: parent; anchors.verticalCenterOffset: 28; visible: tile.exists && tile.video; name: "play_arrow"; size: 22; color: ThemeProvider.theme.onSurfaceVariant }
                Text {
                    visible: tile.badge.length > 0
                    anchors.left: parent.left; anchors.bottom: parent.bottom; anchors.margins: 6
                    text: tile.badge
                    color: "white"
                    style: Text.Raised
                    styleColor: Qt.rgba(0, 0, 0, 0.6)
                    font.pixelSize: ThemeProvider.theme.labelSmall
                }
                Rectangle {
                    visible: library.selectMode
                    anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 8
                    width: 24; height: 24; radius: 12
                    border.color: "white"; border.width: 2
                    color: tile.selected ? ThemeProvider.theme.primary : Qt.rgba(0, 0, 0, 0.35)
                    Behavior on color { ColorAnimation { duration: 160 } }
                    AppIcon { anchors.centerIn: parent; visible: tile.selected; name: "check"; size: 16; color: "white" }
                }
            }
            Text {
                anchors.top: picture.bottom
                anchors.topMargin: 4
                width: picture.width
                text: tile.caption
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.onSurfaceVariant
            }
            TapHandler {
                onTapped: tile.choose()
                onLongPressed: { library.longPress(tile.index); grid.keepInView(tile.index) }
            }
            KeyTap {
                onActivated: tile.choose()
            }
            function choose() {
                if (library.tap(tile.index)) detailPage.show(tile.index)
                else grid.keepInView(tile.index)
            }
        }
    }

    Button {
        id: deleteBar
        objectName: "libraryDeleteSelected"
        visible: library.selectMode && library.selectedCount > 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        text: AppLocalizations.current.format("generatedImagesDeleteN", { count: library.selectedCount })
        // Filled in the error colour, its text in the colour made for it.
        highlighted: true
        palette.highlight: ThemeProvider.theme.error
        palette.highlightedText: ThemeProvider.theme.onError
        onClicked: confirm.ask(library.selectedCount, -1)
    }

    ThemedDialog {
        id: confirm
        objectName: "libraryConfirmDelete"
        property int row: -1
        property int count: 0
        function ask(n, whichRow) {
            if (n <= 0) return
            count = n
            row = whichRow
            open()
        }
        parent: Overlay.overlay
        anchors.centerIn: parent
        // Widths of their own, taken from the window: the button row's width
        // follows the dialog's, so a dialog sized by what it holds (or text
        // sized by the dialog) would size itself in a loop.
        readonly property real textWidth: Math.min(320, (parent ? parent.width : 400) - 80)
        width: textWidth + leftPadding + rightPadding
        modal: true
        title: AppLocalizations.current.text("generatedImagesDeleteConfirmTitle")
        Text {
            font: ThemeProvider.theme.font
            width: confirm.textWidth
            wrapMode: Text.Wrap
            text: AppLocalizations.current.format("generatedImagesDeleteConfirmBody", { count: confirm.count })
            color: ThemeProvider.theme.onSurface
        }
        footer: DialogButtonBox {
            Button { text: AppLocalizations.current.text("cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { objectName: "confirmDelete"; highlighted: true; palette.highlight: ThemeProvider.theme.error; palette.highlightedText: ThemeProvider.theme.onError; text: AppLocalizations.current.text("delete"); DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: {
            if (row >= 0) {
                library.deleteRow(row)
                detailPage.close()
            } else {
                library.deleteSelected()
            }
        }
    }

    GeneratedImageDetailPage {
        id: detailPage
        library: library
        openedFromChat: screen.openedFromChat
        onDeleteRequested: row => confirm.ask(1, row)
        onShowInChat: id => screen.showMessage(id)
        onOpenChatRequested: (conversationId, messageId) => library.openChat(conversationId, messageId)
    }
}
