import QtQuick
import Parvel.App

// One row of the settings navigation: a group header with its chevron, or an
// entry indented under it.
Item {
    id: item
    required property string navId
    required property string title
    required property bool isGroup
    required property string groupId
    required property bool open
    required property bool selected
    required property bool active
    required property bool hasEntries
    signal headerTapped(string id)
    signal chevronTapped(string id)
    signal entryTapped(string id)

    readonly property bool shown: isGroup || open
    readonly property color primary: ThemeProvider.theme.primary
    width: ListView.view ? ListView.view.width : 272
    height: shown ? (isGroup ? 40 : 36) : 0
    visible: shown
    clip: true

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: item.isGroup ? 0 : 22
        anchors.topMargin: 2
        anchors.bottomMargin: 2
        radius: 10
        color: item.selected ? Qt.rgba(ThemeProvider.theme.primaryContainer.r, ThemeProvider.theme.primaryContainer.g,
                                       ThemeProvider.theme.primaryContainer.b, item.isGroup ? 0.55 : 0.45)
                             : "transparent"
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: item.isGroup ? item.headerTapped(item.navId) : item.entryTapped(item.navId)
        }
        KeyTap {
            onActivated: item.isGroup ? item.headerTapped(item.navId) : item.entryTapped(item.navId)
        }
        AppIcon {
            id: chevron
            visible: item.isGroup && item.hasEntries
            x: 2
            anchors.verticalCenter: parent.verticalCenter
            name: item.open ? "expand_more" : "chevron_right"
            size: 18
            color: ThemeProvider.theme.onSurfaceVariant
            MouseArea {
                anchors.fill: parent
                anchors.margins: -4
                onClicked: item.chevronTapped(item.navId)
            }
            KeyTap {
                onActivated: item.chevronTapped(item.navId)
            }
        }
        Text {
            x: item.isGroup ? 24 : 12
            width: parent.width - x - 8
            anchors.verticalCenter: parent.verticalCenter
            text: item.title
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.WordWrap
            color: item.active ? item.primary : (item.isGroup ? ThemeProvider.theme.onSurface
                                                              : ThemeProvider.theme.onSurfaceVariant)
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: item.isGroup ? ThemeProvider.theme.bodyMedium : ThemeProvider.theme.bodySmall + 1
            font.weight: item.active ? Font.Bold : (item.isGroup ? Font.DemiBold : Font.Medium)
        }
    }
}
