import QtQuick
import QtQuick.Controls
import Parvel.App

// The folders view: the "All Conversations" card, then the folders in the
// user's order. Dragging a row reorders; its menu edits or deletes the folder.
Item {
    id: view
    property HomeScreenModel model: null
    signal editRequested(string folderId, string name, string colorText)
    signal deleteRequested(string folderId)

    readonly property bool dark: ThemeProvider.theme.dark
    readonly property var t: AppLocalizations.texts

    BusyIndicator {
        anchors.centerIn: parent
        visible: view.model !== null && view.model.foldersLoading
        running: visible
    }
    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 8
        visible: view.model !== null && !view.model.foldersLoading && view.model.folderCount === 0
        AppIcon { name: "folder_off"; size: 64; color: ThemeProvider.theme.onSurfaceVariant; anchors.horizontalCenter: parent.horizontalCenter }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.t.noFoldersTitle ?? "No folders yet"
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleMedium
            font.weight: Font.Bold
            color: ThemeProvider.theme.onSurface
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.t.noFoldersSubtitle ?? "Create folders to organize your chats"
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            color: ThemeProvider.theme.onSurfaceVariant
        }
    }
    ListView {
        id: list
        objectName: "homeFolderList"
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 8
        visible: view.model !== null && !view.model.foldersLoading && view.model.folderCount > 0
        model: view.model ? view.model.folders : null
        spacing: 6
        bottomMargin: 80
        // Where a row dropped at `y` (content coordinates) goes: before the
        // first row whose middle lies below it, counted with the dragged row in
        // its old place. A drop in the gap between rows or on "All
        // Conversations" lands next to the rows it is between, not at the end.
        function insertionIndex(y) {
            let index = 0
            for (let i = 0; i < count; ++i) {
                const row = itemAtIndex(i)
                if (!row) {
                    // Not made (far off screen): a drop cannot lie beyond it.
                    if (i > 0 && itemAtIndex(i - 1)) break
                    continue
                }
                if (row.y + row.height / 2 < y) index = i + 1
            }
            return index
        }
        header: Item {
            width: list.width
            height: 84
            Rectangle {
                anchors.fill: parent
                anchors.bottomMargin: 10
                radius: 16
                color: cardTap.containsMouse ? Qt.rgba(0.39, 0.40, 0.95, 0.14) : Qt.rgba(0.39, 0.40, 0.95, 0.08)
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    spacing: 14
                    Rectangle {
                        width: 44; height: 44; radius: 12; color: AppPalette.indigo
                        AppIcon { anchors.centerIn: parent; name: "folder"; size: 24; color: "white" }
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            text: view.t.allConversations ?? "All Conversations"
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodyLarge
                            font.weight: Font.Bold
                            color: ThemeProvider.theme.onSurface
                        }
                        Text {
                            text: AppLocalizations.current.format("conversationCount", { count: view.model ? view.model.unfiledCount : 0 })
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodySmall
                            color: ThemeProvider.theme.onSurfaceVariant
                        }
                    }
                }
                MouseArea {
                    id: cardTap
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: view.model.showAllConversations()
                }
            }
        }
        delegate: HomeFolderRow {
            width: list.width
            onTapped: view.model.openFolder(folderId)
            onEditRequested: view.editRequested(folderId, name, colorText)
            onDeleteRequested: view.deleteRequested(folderId)
            onDropped: function(fromIndex, toY) {
                const to = list.insertionIndex(toY)
                if (to !== fromIndex && to !== fromIndex + 1) view.model.reorderFolders(fromIndex, to)
            }
        }
    }
}
