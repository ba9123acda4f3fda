import QtQuick
import Parvel.App

// The chats-and-groups capsule of the home header. A compact toggle names only
// the selected tab; the other shows its icon alone.
Rectangle {
    id: toggle
    property int tab: 0
    property bool compact: false
    property bool embedded: false
    property real maxWidth: 400
    signal tabChosen(int tab)

    readonly property bool dark: ThemeProvider.theme.dark
    readonly property var t: AppLocalizations.texts
    readonly property real inset: embedded ? 3 : (compact ? 2 : 3)

    implicitWidth: segments.implicitWidth + 2 * inset
    implicitHeight: embedded ? 46 : (compact ? 46 : 50)
    width: implicitWidth
    height: implicitHeight
    // Short of room the whole capsule is scaled down, labels and all, rather than cut.
    scale: implicitWidth > maxWidth && maxWidth > 0 ? maxWidth / implicitWidth : 1
    transformOrigin: Item.Left
    radius: height / 2
    color: dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
    border.width: embedded ? 0 : 1
    border.color: dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.08)

    Row {
        id: segments
        x: toggle.inset
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            model: [
                { tab: 0, label: toggle.t.chatsTab ?? "Chats", icon: "chat_bubble" },
                { tab: 1, label: toggle.t.groupsTab ?? "Groups", icon: "groups" }
            ]
            delegate: Rectangle {
                id: segment
                required property var modelData
                readonly property bool selected: toggle.tab === modelData.tab
                readonly property bool showText: toggle.embedded || !toggle.compact || selected
                height: toggle.height - 2 * toggle.inset
                width: content.implicitWidth + (toggle.compact && !toggle.embedded ? 16 : 24)
                radius: height / 2
                color: selected ? ThemeProvider.theme.primary : "transparent"
                Behavior on color { ColorAnimation { duration: 180; easing.type: Easing.OutCubic } }
                Row {
                    id: content
                    anchors.centerIn: parent
                    spacing: 6
                    AppIcon {
                        name: segment.modelData.icon
                        size: toggle.compact && !toggle.embedded ? 18 : 17
                        color: segment.selected ? ThemeProvider.theme.onPrimary : ThemeProvider.theme.onSurfaceVariant
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        visible: segment.showText
                        text: segment.modelData.label
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: toggle.compact && !toggle.embedded ? ThemeProvider.theme.bodySmall + 0.5 : ThemeProvider.theme.bodyMedium
                        font.weight: Font.DemiBold
                        color: segment.selected ? ThemeProvider.theme.onPrimary : ThemeProvider.theme.onSurface
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: toggle.tabChosen(segment.modelData.tab)
                }
                KeyTap {
                    onActivated: toggle.tabChosen(segment.modelData.tab)
                }
            }
        }
    }
}
