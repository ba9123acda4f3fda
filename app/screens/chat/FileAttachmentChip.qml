import QtQuick
import Parvel.App

// One attached document on a message: the kind's tile with the short label,
// the file name over its type and size, and an arrow. What a tap or a long
// press does is the preview model's decision.
Rectangle {
    id: chip
    // {id, fileName, kind, color, icon, shortLabel, detail}
    property var attachment: ({})
    property color tint: ThemeProvider.theme.onSurface
    signal tapped()
    signal longPressed()

    objectName: "fileAttachmentChip_" + (attachment.id ?? "")
    width: 240
    height: 56
    radius: 14
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)

    Item {
        id: tile
        x: 8
        width: 40; height: 40
        anchors.verticalCenter: parent.verticalCenter
        readonly property color kindColor: chip.attachment.color ?? AppPalette.fileOther
        // A soft shadow in the kind's colour, 2 below the tile.
        Rectangle {
            x: -1; y: 2
            width: parent.width + 2; height: parent.height + 1
            radius: 11
            color: Qt.rgba(tile.kindColor.r, tile.kindColor.g, tile.kindColor.b, 0.35)
            opacity: 0.6
        }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: tile.kindColor
        }
        Column {
            anchors.centerIn: parent
            spacing: 0
            AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: chip.attachment.icon ?? "description"; size: 16; color: "white" }
            Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: chip.attachment.shortLabel ?? ""
                font.pixelSize: ThemeProvider.theme.labelSmall - 3
                font.weight: Font.ExtraBold
                font.letterSpacing: 0.2
                color: Qt.rgba(1, 1, 1, 0.95)
            }
        }
    }
    Column {
        anchors.left: tile.right
        anchors.leftMargin: 10
        anchors.right: arrow.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: chip.attachment.fileName ?? ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall + 1
            font.weight: Font.DemiBold
            color: chip.tint
        }
        Text {
            width: parent.width
            text: chip.attachment.detail ?? ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.labelSmall
            font.weight: Font.Medium
            color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, 0.65)
        }
    }
    AppIcon {
        id: arrow
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        name: "north_east"
        size: 16
        color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, 0.45)
    }
    TapHandler {
        onTapped: chip.tapped()
        onLongPressed: chip.longPressed()
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
