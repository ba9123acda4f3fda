import QtQuick
import QtQuick.Controls
import Parvel.App

// The bar above the home list: the selection row, the search row or the normal
// row (tabs or folder chip, folders button, more menu). Holds no state: every
// control calls into the home screen's model.
Rectangle {
    id: header
    property HomeScreenModel model: null
    property bool compact: model ? model.compactHeader : false
    property bool embedded: model ? model.embedded : false
    signal moveSelectedRequested()
    signal deleteSelectedRequested()
    signal newGroupChatRequested()

    readonly property bool dark: ThemeProvider.theme.dark
    readonly property var t: AppLocalizations.texts
    readonly property color iconColor: embedded ? (dark ? Qt.rgba(1, 1, 1, 0.88) : Qt.rgba(0, 0, 0, 0.75))
                                                : (dark ? Qt.rgba(1, 1, 1, 0.88) : Qt.rgba(0, 0, 0, 0.75))
    readonly property int shownRow: !model ? 2 : model.selectionMode ? 0 : model.isSearching ? 1 : 2

    implicitHeight: 70 + (embedded ? 8 : 2)

    function focusMoreMenu() {
        const key = KeyboardFocus.firstWithin(moreMenu)
        if (key) key.forceActiveFocus(Qt.TabFocusReason)
    }
    color: embedded ? (dark ? AppPalette.shellDark : ThemeProvider.theme.surface) : "transparent"

    // Selection row.
    Row {
        visible: header.shownRow === 0
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.bottomMargin: header.embedded ? 8 : 2
        spacing: 8
        GlassCircleIconButton {
            icon: "close"
            tooltip: header.t.cancel ?? "Cancel"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: header.model.cancelSelection()
        }
        Text {
            width: parent.width - 4 * 46 - 4 * parent.spacing
            anchors.verticalCenter: parent.verticalCenter
            text: AppLocalizations.current.format("nSelected", { count: header.model ? header.model.selectedCount : 0 })
            elide: Text.ElideRight
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleMedium
            font.weight: Font.Bold
            color: ThemeProvider.theme.onSurface
        }
        GlassCircleIconButton {
            icon: "select_all"
            tooltip: header.t.selectAll ?? "Select all"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: header.model.selectAll()
        }
        GlassCircleIconButton {
            icon: "drive_file_move"
            tooltip: header.t.moveTooltip ?? "Move"
            tapEnabled: header.model !== null && header.model.selectedCount > 0
            anchors.verticalCenter: parent.verticalCenter
            onClicked: if (header.model.selectedCount > 0) header.moveSelectedRequested()
        }
        GlassCircleIconButton {
            icon: "delete"
            tooltip: header.t.delete ?? "Delete"
            tapEnabled: header.model !== null && header.model.selectedCount > 0
            anchors.verticalCenter: parent.verticalCenter
            onClicked: if (header.model.selectedCount > 0) header.deleteSelectedRequested()
        }
    }

    // Search row.
    Row {
        visible: header.shownRow === 1
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.bottomMargin: header.embedded ? 8 : 2
        spacing: 8
        onVisibleChanged: if (visible) { searchField.text = ""; searchField.forceActiveFocus() }
        Rectangle {
            width: parent.width - 46 - parent.spacing
            height: 46
            radius: 23
            anchors.verticalCenter: parent.verticalCenter
            color: header.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.05)
            border.width: 1
            border.color: header.dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.08)
            TextField {
                id: searchField
                objectName: "homeSearchField"
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                horizontalAlignment: TextInput.AlignHCenter
                placeholderText: header.t.homeSearchHint ?? "Search conversations..."
                background: null
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                onTextEdited: header.model.setSearchText(text)
                // Escape closes the search; the keyboard goes on from the menu that opened it.
                Keys.onEscapePressed: {
                    header.model.toggleSearch()
                    Qt.callLater(header.focusMoreMenu)
                }
            }
        }
        GlassCircleIconButton {
            icon: "close"
            tooltip: header.t.closeSearch ?? "Close search"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: header.model.toggleSearch()
        }
    }

    // Normal row.
    Item {
        visible: header.shownRow === 2
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.bottomMargin: header.embedded ? 8 : 2

        Item {
            id: leading
            anchors.left: parent.left
            anchors.right: folderButton.left
            anchors.rightMargin: header.compact ? 4 : 8
            anchors.verticalCenter: parent.verticalCenter
            height: 50
            readonly property string folderName: header.model ? header.model.openFolderName : ""

            // Folder back chip.
            Row {
                visible: leading.folderName.length > 0
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 6
                GlassCircleIconButton {
                    icon: "arrow_back"
                    tooltip: AppLocalizations.texts.backTooltip ?? "Back"
                    iconColor: header.iconColor
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: header.model.backFromFolder()
                }
                Text {
                    width: parent.width - 52
                    anchors.verticalCenter: parent.verticalCenter
                    text: leading.folderName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleLarge
                    font.weight: Font.Bold
                    color: ThemeProvider.theme.onSurface
                }
            }
            // Title chip in the folders view.
            Row {
                visible: leading.folderName.length === 0 && header.model !== null && header.model.showFoldersView
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                AppIcon { name: "folder"; size: 22; color: header.iconColor; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: header.t.foldersTooltip ?? "Folders"
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleLarge
                    font.weight: Font.Bold
                    color: ThemeProvider.theme.onSurface
                }
            }
            // Chats and groups toggle.
            HomeTabToggle {
                objectName: "homeTabToggle"
                visible: leading.folderName.length === 0 && header.model !== null && !header.model.showFoldersView
                anchors.verticalCenter: parent.verticalCenter
                tab: header.model ? header.model.tab : 0
                compact: header.compact
                embedded: header.embedded
                maxWidth: parent.width
                onTabChosen: function(tab) { header.model.setTab(tab) }
            }
        }
        GlassCircleIconButton {
            id: folderButton
            objectName: "homeFolderButton"
            anchors.right: moreMenu.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            readonly property bool folders: header.model !== null && header.model.showFoldersView
            icon: folders ? "chat_bubble" : "folder"
            iconSize: header.compact ? 20 : 22
            iconColor: header.iconColor
            active: folders
            tooltip: folders ? "Parvel" : (header.t.foldersTooltip ?? "Folders")
            onClicked: header.model.toggleFoldersView()
        }
        GlassPopupMenuButton {
            id: moreMenu
            objectName: "homeMoreMenu"
            anchors.right: settingsButton.visible ? settingsButton.left : parent.right
            anchors.rightMargin: settingsButton.visible ? 8 : 0
            anchors.verticalCenter: parent.verticalCenter
            alignRight: true
            offsetY: 8
            menuWidth: 220
            tooltip: header.t.moreTooltip ?? "More"
            items: {
                const rows = [{ value: "search", label: header.t.search ?? "Search", icon: "search" }]
                if (header.model && !header.model.showFoldersView)
                    rows.push({ value: "select", label: header.t.select ?? "Select", icon: "checklist" })
                if (header.model && header.model.canOpenArena)
                    rows.push({ value: "arena", label: header.t.arenaMode ?? "Arena mode", icon: "sports_kabaddi" })
                rows.push({ value: "group", label: header.t.newGroupChat ?? "New Group Chat", icon: "group_add" })
                if (header.model && header.model.canRunOnboarding)
                    rows.push({ value: "onboarding", label: header.t.homeRunOnboarding ?? "Run onboarding", icon: "school" })
                return rows
            }
            onSelected: function(value) {
                if (value === "search") header.model.toggleSearch()
                else if (value === "select") header.model.startSelection()
                else if (value === "group") header.newGroupChatRequested()
                else if (value === "arena") header.model.openArena()
                else if (value === "onboarding") header.model.runOnboarding()
            }
            trigger: GlassCircleIconButton {
                takesKeys: false
                icon: "more_horiz"
                iconSize: header.compact ? 20 : 22
                iconColor: header.iconColor
                tapEnabled: false
            }
        }
        // A standalone home screen's way to the settings, with the board's dot.
        FeatureRequestAwareSettingsButton {
            id: settingsButton
            objectName: "homeSettingsButton"
            visible: !header.embedded
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            iconSize: header.compact ? 20 : 22
            iconColor: header.iconColor
            onSettingsRequested: header.model.openScreen(AppScreen.Settings)
        }
    }
}
