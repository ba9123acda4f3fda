import QtQuick
import Parvel.App

// The desktop layout: title bar on top, the rail on the left, the selected
// tab's page cross-fading on the right. Ctrl+1..5 switch tabs.
// The shell fills the window with its own opaque dark colour in every theme
// mode; the tab pages draw on it, not on the root's backdrop.
Rectangle {
    id: shell
    // Nothing under the shell is drawn (the root hides its backdrop), so where
    // the window already clears to the shell's colour, as the host's does,
    // that colour is the fill: one full-window layer less to shade each frame,
    // all of it but the divider hidden by the bars and the pages.
    color: Window.window && Qt.colorEqual(Window.window.color, AppPalette.shellDark) ? "transparent"
                                                                                     : AppPalette.shellDark
    readonly property bool opaque: true

    DesktopShellModel { id: model }
    // The same object under a name that delegates with a `model` of their own can see.
    readonly property alias shellModel: model
    readonly property alias currentTab: model.tab
    function switchTab(tab) { model.switchTab(tab) }
    // The settings page on show (its navigation id, "" for the first page),
    // null while another tab shows: the window's other layout shows it too.
    property string settingsNavId: ""
    readonly property var shownSettingsNavId: model.tab === DesktopShellModel.Settings && !model.hostPageOpen
                                              ? settingsNavId : null
    function showSettings(navId) {
        if (navId.length > 0) model.openSettingsSection(navId)
        else model.switchTab(DesktopShellModel.Settings)
    }
    function handleFooterAction(action) { model.handleFooterAction(action) }

    DesktopShortcuts {
        bindings: ({
            [AdaptiveLayout.desktopMeta("1")]: function() { model.switchTab(DesktopShellModel.Chats) },
            [AdaptiveLayout.desktopMeta("2")]: function() { model.switchTab(DesktopShellModel.Personas) },
            [AdaptiveLayout.desktopMeta("3")]: function() { model.switchTab(DesktopShellModel.Settings) },
            [AdaptiveLayout.desktopMeta("4")]: function() { model.switchTab(DesktopShellModel.Arena) },
            [AdaptiveLayout.desktopMeta("5")]: function() { model.switchTab(DesktopShellModel.Nerds) }
        })
    }

    DesktopTitleBar { id: titleBar; width: parent.width }
    DesktopNavRail {
        id: rail
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        // While the host page covers the tabs, none of them is the one shown.
        selectedTab: model.hostPageOpen ? -1 : model.tab
        onTabSelected: function(tab) { model.switchTab(tab) }
        onFooterAction: function(action) { model.handleFooterAction(action) }
    }
    Rectangle {
        id: divider
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        anchors.left: rail.right
        width: 1
        color: Qt.rgba(1, 1, 1, 0.08)
    }
    Item {
        id: pageArea
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        anchors.left: divider.right
        anchors.right: parent.right
        clip: true

        // The Settings tab is the settings hub, made afresh for every jump to a page
        // (a new page key is a new model entry, so a new screen).
        Item {
            objectName: "shellSettings"
            width: pageArea.width
            height: pageArea.height
            visible: opacity > 0
            opacity: model.tab === DesktopShellModel.Settings ? 1 : 0
            // A tab fading out is drawn but takes no input: a click just after the
            // switch belongs to the tab coming in.
            enabled: model.tab === DesktopShellModel.Settings
            Behavior on opacity {
                NumberAnimation { duration: 200; easing.type: model.tab === DesktopShellModel.Settings ? Easing.OutCubic : Easing.InCubic }
            }
            Repeater {
                model: parent.visible ? [shell.shellModel.settingsPageKey] : []
                // By file: the settings pages load with the tab, not with the shell.
                FileLoader {
                    id: settingsPage
                    readonly property bool holdersReady: AppBootstrap.rootReady && AppBootstrap.hasStateHolders()
                    width: pageArea.width
                    height: pageArea.height
                    file: "screens/settings/SettingsScreen.qml"
                    initial: () => ({
                        embedded: true,
                        initialNavId: shell.shellModel.settingsSection,
                        openPersonaEditor: shell.shellModel.openPersonaEditor,
                        focusFullWidth: shell.shellModel.focusFullWidth,
                        settingsProvider: holdersReady ? AppBootstrap.settingsProvider : null,
                        chatProvider: holdersReady ? AppBootstrap.chatProvider : null,
                        folderProvider: holdersReady ? AppBootstrap.folderProvider : null
                    })
                    Binding { target: settingsPage.item; property: "openPersonaEditor"; value: shell.shellModel.openPersonaEditor; when: settingsPage.item !== null }
                    Binding { target: settingsPage.item; property: "settingsProvider"; value: settingsPage.holdersReady ? AppBootstrap.settingsProvider : null; when: settingsPage.item !== null }
                    Binding { target: settingsPage.item; property: "chatProvider"; value: settingsPage.holdersReady ? AppBootstrap.chatProvider : null; when: settingsPage.item !== null }
                    Binding { target: settingsPage.item; property: "folderProvider"; value: settingsPage.holdersReady ? AppBootstrap.folderProvider : null; when: settingsPage.item !== null }
                    Binding { target: shell; property: "settingsNavId"; value: settingsPage.item ? settingsPage.item.selectedNavId : ""; when: settingsPage.item !== null }
                    Connections {
                        target: settingsPage.item
                        // A chat opened from a settings page shows in the Chats tab.
                        function onChatOpened(id) { chatsTab.viewModel.openChat(id); shell.shellModel.openScreen(AppScreen.Chats) }
                    }
                }
            }
        }
        // The Arena tab: made inside the cross-fade when the tab is chosen and
        // dropped once it has faded out, so a return starts from the set-up.
        FileLoader {
            id: arenaTab
            objectName: "shellArena"
            width: pageArea.width
            height: pageArea.height
            active: model.tab === DesktopShellModel.Arena || opacity > 0
            file: "screens/arena/ArenaShellContent.qml"
            visible: opacity > 0
            opacity: model.tab === DesktopShellModel.Arena ? 1 : 0
            // A tab fading out is drawn but takes no input: a click just after the
            // switch belongs to the tab coming in.
            enabled: model.tab === DesktopShellModel.Arena
            Behavior on opacity {
                NumberAnimation { duration: 200; easing.type: model.tab === DesktopShellModel.Arena ? Easing.OutCubic : Easing.InCubic }
            }
        }
        // The Personas tab: the gallery and the selected persona's profile, made
        // the first time the tab is chosen and kept (the selection lives with it).
        FileLoader {
            id: personasTab
            objectName: "shellPersonas"
            width: pageArea.width
            height: pageArea.height
            active: false
            readonly property bool holdersReady: AppBootstrap.rootReady && AppBootstrap.hasStateHolders()
            file: "screens/personas/PersonasShellContent.qml"
            initial: () => ({ settingsProvider: holdersReady ? AppBootstrap.settingsProvider : null })
            Binding { target: personasTab.item; property: "settingsProvider"; value: personasTab.holdersReady ? AppBootstrap.settingsProvider : null; when: personasTab.item !== null }
            readonly property bool chosen: model.tab === DesktopShellModel.Personas
            onChosenChanged: if (chosen) active = true
            Component.onCompleted: if (chosen) active = true
            visible: opacity > 0
            opacity: model.tab === DesktopShellModel.Personas ? 1 : 0
            // A tab fading out is drawn but takes no input: a click just after the
            // switch belongs to the tab coming in.
            enabled: model.tab === DesktopShellModel.Personas
            Behavior on opacity {
                NumberAnimation { duration: 200; easing.type: model.tab === DesktopShellModel.Personas ? Easing.OutCubic : Easing.InCubic }
            }
        }
        // The Nerds tab: usage statistics and the machine-side services, made
        // the first time the tab is chosen (a start does not need them) and
        // kept from then on.
        FileLoader {
            id: nerdsTab
            objectName: "shellNerds"
            width: pageArea.width
            height: pageArea.height
            active: false
            file: "desktop/NerdsShellContent.qml"
            readonly property bool chosen: model.tab === DesktopShellModel.Nerds
            onChosenChanged: if (chosen) active = true
            Component.onCompleted: if (chosen) active = true
            visible: opacity > 0
            opacity: model.tab === DesktopShellModel.Nerds ? 1 : 0
            // A tab fading out is drawn but takes no input: a click just after the
            // switch belongs to the tab coming in.
            enabled: model.tab === DesktopShellModel.Nerds
            Behavior on opacity {
                NumberAnimation { duration: 200; easing.type: model.tab === DesktopShellModel.Nerds ? Easing.OutCubic : Easing.InCubic }
            }
        }
        // The Chats tab is the home screen. It takes the state holders once
        // start-up has created them (never creates them itself).
        HomeScreen {
            id: chatsTab
            objectName: "shellChats"
            readonly property bool holdersReady: AppBootstrap.rootReady && AppBootstrap.hasStateHolders()
            chatProvider: holdersReady ? AppBootstrap.chatProvider : null
            settingsProvider: holdersReady ? AppBootstrap.settingsProvider : null
            folderProvider: holdersReady ? AppBootstrap.folderProvider : null
            width: pageArea.width
            height: pageArea.height
            embedded: true
            // The tabs and the settings pages; the home screen opens the rest itself.
            screenOpener: function(which, argument) { return shell.shellModel.openScreen(which) }
            visible: opacity > 0
            opacity: model.tab === DesktopShellModel.Chats ? 1 : 0
            // A tab fading out is drawn but takes no input: a click just after the
            // switch belongs to the tab coming in.
            enabled: model.tab === DesktopShellModel.Chats
            Behavior on opacity {
                NumberAnimation { duration: 200; easing.type: model.tab === DesktopShellModel.Chats ? Easing.OutCubic : Easing.InCubic }
            }
        }
    }
    // The tray's "Share with Phone…": the home host screen as a page of its own.
    FileLoader {
        id: hostPage
        objectName: "shellHostPage"
        readonly property bool holdersReady: AppBootstrap.rootReady && AppBootstrap.hasStateHolders()
        anchors.fill: pageArea
        active: model.hostPageOpen
        file: "desktop/homehost/ui/DesktopHostScreen.qml"
        initial: () => ({ embedded: false, settingsProvider: holdersReady ? AppBootstrap.settingsProvider : null })
        Binding { target: hostPage.item; property: "settingsProvider"; value: hostPage.holdersReady ? AppBootstrap.settingsProvider : null; when: hostPage.item !== null }
        Connections {
            target: hostPage.item
            ignoreUnknownSignals: true
            function onBack() { shell.shellModel.closeHostPage() }
        }
    }
}
