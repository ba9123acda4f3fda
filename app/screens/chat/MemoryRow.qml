import QtQuick
import Parvel.App

// The memory chip under a reply: what the memory tools changed while it was
// written. Character notes alone show in amber with a book; anything else in
// the primary colour with a brain. Hidden while the reply has no changes.
Item {
    id: row
    property ChatProvider chatProvider: null
    property string messageId: ""
    readonly property color tint: events.allLore ? AppPalette.lore : ThemeProvider.theme.primary
    signal tapped(color tint)

    visible: events.count > 0
    implicitWidth: visible ? chip.width : 0
    implicitHeight: visible ? chip.height + 6 : 0

    MemoryEventRow {
        id: events
        chatProvider: row.chatProvider
        messageId: row.messageId
    }

    Rectangle {
        id: chip
        objectName: "memoryRow"
        y: 6
        width: line.implicitWidth + 16
        height: line.implicitHeight + 8
        radius: 12
        color: Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.12)
        Row {
            id: line
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            AppIcon {
                name: events.icon
                size: 14
                color: Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.8)
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: (AppLocalizations.texts[events.labelKey] ?? "") + " (" + events.count + ")"
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.labelSmall
                font.weight: Font.Medium
                color: Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.8)
                anchors.verticalCenter: parent.verticalCenter
            }
            AppIcon {
                name: "chevron_right"
                size: 14
                color: Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.5)
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        TapHandler { onTapped: row.tapped(row.tint) }
        KeyTap { onActivated: row.tapped(row.tint) }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }
}
