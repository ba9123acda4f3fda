import QtQuick
import QtQuick.Controls
import Parvel.App

// Names the client platform of a community record; nothing for unknown keys.
Item {
    id: badge
    property string platformKey: ""
    property bool compact: false
    readonly property var look: ({
        "ios": { icon: "phone_iphone", bg: AppPalette.platformIos, fg: "white", name: "iOS" },
        "android": { icon: "android", bg: AppPalette.loadedGreen, fg: AppPalette.onLoadedGreen, name: "Android" },
        "macos": { icon: "laptop_mac", bg: AppPalette.platformMac, fg: "white", name: "macOS" }
    })[platformKey]
    readonly property bool shown: look !== undefined
    visible: shown
    implicitWidth: shown ? chip.width : 0
    implicitHeight: shown ? chip.height : 0

    Rectangle {
        id: chip
        visible: badge.shown
        radius: badge.compact ? 4 : 6
        color: badge.shown ? badge.look.bg : "transparent"
        width: row.implicitWidth + (badge.compact ? 10 : 14)
        height: row.implicitHeight + (badge.compact ? 2 : 4)
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 4
            AppIcon { name: badge.shown ? badge.look.icon : ""; size: badge.compact ? 11 : 13; color: badge.shown ? badge.look.fg : "white" }
            Text {
                visible: !badge.compact
                anchors.verticalCenter: parent.verticalCenter
                text: badge.shown ? badge.look.name : ""
                color: badge.shown ? badge.look.fg : "white"
                font.pixelSize: ThemeProvider.theme.labelSmall - 2
                font.weight: Font.Bold
                font.letterSpacing: 0.2
            }
        }
        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered
        ToolTip.text: badge.shown ? badge.look.name + " app" : ""
    }
}
