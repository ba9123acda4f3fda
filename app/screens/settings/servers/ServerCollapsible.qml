import QtQuick
import Parvel.App

// A collapsed section of the connect sheet: a header row that opens its content.
Column {
    id: box
    property string icon: ""
    property string title: ""
    property bool expanded: false
    default property alias content: holder.data
    spacing: 8
    Item {
        width: box.width
        height: 36
        AppIcon { anchors.verticalCenter: parent.verticalCenter; name: box.icon; size: 20; color: ThemeProvider.theme.onSurfaceVariant }
        Text {
            x: 30
            anchors.verticalCenter: parent.verticalCenter
            text: box.title
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
        }
        AppIcon { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; name: box.expanded ? "expand_less" : "expand_more"; size: 20; color: ThemeProvider.theme.onSurfaceVariant }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: box.expanded = !box.expanded }
        KeyTap { onActivated: box.expanded = !box.expanded }
    }
    Column {
        id: holder
        visible: box.expanded
        width: box.width
        spacing: 8
    }
}
