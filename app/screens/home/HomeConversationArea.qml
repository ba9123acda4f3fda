import QtQuick
import QtQuick.Controls
import Parvel.App

// Below the header: the banners, the personas row (on the home screen alone),
// and the list of conversations, or the empty home when nothing is listed.
Item {
    id: area
    property HomeScreenModel model: null
    // How far from the bottom the floating button reaches (its top), plus a gap.
    property real floatingButtonClearance: 0
    // A row's rename, move or delete, for the screen's dialogs.
    signal rowActionRequested(string conversationId, string action)
    readonly property bool sheet: model !== null && !model.embedded && !model.phoneLandscape
    readonly property var t: AppLocalizations.texts
    readonly property string errorText: model ? model.errorText : ""
    readonly property string message: model ? model.message : ""
    readonly property bool personasExpanded: model !== null && model.personasExpanded
    readonly property var personas: model ? model.personas : []

    HomeOnDeviceDownload {
        id: onDevice
        settingsProvider: area.model ? area.model.settingsProvider : null
        services: area.model ? area.model.services : null
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: area.model !== null && area.model.isLoading
        running: visible
    }
    Column {
        id: top
        width: parent.width
        visible: area.model !== null && !area.model.isLoading
        spacing: 8
        topPadding: 4
        DeprecationBanners {
            width: parent.width
            settingsProvider: area.model ? area.model.settingsProvider : null
        }
        // The banners and the personas row are made the first time they have
        // something to show; most starts show none of them.
        KeptLoader {
            id: errorBanner
            x: 12
            width: parent.width - 24
            wanted: area.errorText !== ""
            file: "widgets/CompactErrorBanner.qml"
            initial: () => ({ message: area.errorText })
            Binding { target: errorBanner.item; property: "message"; value: area.errorText; when: errorBanner.item !== null }
            Connections {
                target: errorBanner.item
                function onDismissed() { area.model.dismissError() }
            }
        }
        KeptLoader {
            id: messageBanner
            x: 12
            width: parent.width - 24
            wanted: area.message !== ""
            file: "screens/home/HomeBanner.qml"
            initial: () => ({ text: area.message })
            Binding { target: messageBanner.item; property: "text"; value: area.message; when: messageBanner.item !== null }
            Connections {
                target: messageBanner.item
                function onDismissed() { area.model.dismissMessage() }
            }
        }
        KeptLoader {
            id: personasRow
            width: parent.width
            visible: area.sheet
            wanted: visible
            file: "screens/home/HomePersonasRow.qml"
            initial: () => ({ expanded: area.personasExpanded, personas: area.personas })
            Binding { target: personasRow.item; property: "expanded"; value: area.personasExpanded; when: personasRow.item !== null }
            Binding { target: personasRow.item; property: "personas"; value: area.personas; when: personasRow.item !== null }
            Connections {
                target: personasRow.item
                function onPersonaChosen(id) { area.model.openPersona(id) }
                function onNewPersonaRequested() { area.model.openScreen(AppScreen.NewPersona) }
            }
        }
    }
    Rectangle {
        id: sheetBox
        anchors.top: top.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        visible: area.model !== null && !area.model.isLoading
        color: area.sheet ? ThemeProvider.theme.surface : "transparent"
        radius: area.sheet ? 28 : 0

        Item {
            id: handle
            visible: area.sheet
            width: parent.width
            height: area.sheet ? 36 : 0
            AppIcon {
                anchors.centerIn: parent
                name: "keyboard_arrow_down"
                size: 28
                color: ThemeProvider.theme.outlineVariant
                rotation: area.model && area.model.personasExpanded ? 180 : 0
                Behavior on rotation { NumberAnimation { duration: 280; easing.type: Easing.InOutQuad } }
            }
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: area.model.togglePersonasSection() }
            KeyTap { onActivated: area.model.togglePersonasSection() }
        }
        ListView {
            id: list
            objectName: "homeConversationList"
            anchors.top: handle.bottom
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 14
            anchors.rightMargin: 8
            // Room at the end for the floating button: the last row scrolls clear of it.
            bottomMargin: area.model && area.model.isTwoColumn ? Math.max(72, area.floatingButtonClearance) : 8
            clip: true
            visible: count > 0
            model: area.model ? area.model.conversations : null
            reuseItems: true
            ScrollBar.vertical: ScrollBar {}
            // Tab follows the rows as shown: rows are made, reused and moved
            // in any order, so they are kept in the list's order among its items.
            function restack() { KeyboardFocus.orderForTab(list.contentItem, "index") }
            delegate: HomeConversationRow {
                width: list.width
                Component.onCompleted: Qt.callLater(list.restack)
                ListView.onReused: Qt.callLater(list.restack)
                onIndexChanged: Qt.callLater(list.restack)
                compact: area.model.isTwoColumn
                selectionMode: area.model.selectionMode
                listMoving: list.moving
                menuOpen: rowMenu.open && rowMenu.conversationId === conversationId
                onTapped: area.model.tapRow(conversationId)
                onLongPressed: area.model.longPressRow(conversationId)
                onMenuChosen: function(action) { area.rowActionRequested(conversationId, action) }
                onMenuRequested: function(anchor) {
                    rowMenu.conversationId = conversationId
                    rowMenu.toggleAt(anchor)
                }
            }
        }
        GlassPopupMenuButton {
            id: rowMenu
            objectName: "homeRowMenu"
            property string conversationId: ""
            width: 0
            height: 0
            alignRight: true
            offsetY: 6
            menuWidth: 210
            items: [
                { value: "rename", label: area.t.rename ?? "Rename", icon: "edit" },
                { value: "move", label: area.t.moveToFolderTitle ?? "Move to Folder", icon: "folder" },
                { value: "delete", label: area.t.delete ?? "Delete", icon: "delete", destructive: true }
            ]
            onSelected: function(value) { area.rowActionRequested(conversationId, value) }
        }
        HomeEmptyState {
            anchors.top: handle.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            visible: list.count === 0
            downloadPrompt: onDevice.showPrompt
            downloadProgress: onDevice.showProgress
            waiting: onDevice.waiting
            onDownloadRequested: area.model.openScreen(AppScreen.LocalModels)
            onRetryRequested: onDevice.retry()
            compact: area.model !== null && area.model.phoneLandscape
            groups: area.model !== null && area.model.tab === HomeScreenModel.Groups
            onStartRequested: groups ? area.model.newGroupChat() : area.model.newChat()
        }
    }
}
