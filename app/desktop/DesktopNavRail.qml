import QtQuick
import Parvel.App

// The shell's left rail: the tabs, then account and support at the foot.
Rectangle {
    id: rail
    property int selectedTab: DesktopShellModel.Chats
    signal tabSelected(int tab)
    signal footerAction(string action)

    width: 72
    color: AppPalette.shellDark

    Column {
        id: top
        y: 8
        width: parent.width
        DesktopRailItem { objectName: "railChats"; label: "Chats"; icon: "chat_bubble_outline"; filledIcon: "chat_bubble"; selected: rail.selectedTab === DesktopShellModel.Chats; onTapped: rail.tabSelected(DesktopShellModel.Chats) }
        DesktopRailItem { objectName: "railPersonas"; label: "Personas"; icon: "people_outline"; filledIcon: "people"; selected: rail.selectedTab === DesktopShellModel.Personas; onTapped: rail.tabSelected(DesktopShellModel.Personas) }
        DesktopRailItem { objectName: "railSettings"; label: "Settings"; icon: "settings"; selected: rail.selectedTab === DesktopShellModel.Settings; onTapped: rail.tabSelected(DesktopShellModel.Settings) }
        DesktopRailItem { objectName: "railArena"; label: "Arena"; icon: "emoji_events"; selected: rail.selectedTab === DesktopShellModel.Arena; onTapped: rail.tabSelected(DesktopShellModel.Arena) }
    }
    Column {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: parent.width
        DesktopRailItem { objectName: "railNerds"; label: "Nerds"; icon: "terminal"; selected: rail.selectedTab === DesktopShellModel.Nerds; onTapped: rail.tabSelected(DesktopShellModel.Nerds) }
        Item { width: 1; height: 8 }
        Rectangle { x: 16; width: parent.width - 32; height: 1; color: Qt.rgba(1, 1, 1, 0.10) }
        Item { width: 1; height: 8 }
        DesktopRailItem { objectName: "railAccount"; label: "Account"; icon: "person_outline"; onTapped: rail.footerAction("account") }
        DesktopRailItem { objectName: "railSupport"; label: "Support"; icon: "help_outline"; onTapped: rail.footerAction("support") }
    }
}
