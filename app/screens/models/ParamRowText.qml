import QtQuick
import Parvel.App

// The leading part of every parameter row: its icon in a tinted 40 × 40 tile
// (none without an icon, as in the help sheets), then the title over the
// description.
Item {
    id: rowText
    property string icon: ""
    property string title: ""
    property string description: ""
    // Drawn in the tile instead of the icon (the reasoning row's brain).
    property Component glyph: null
    default property alias titleExtras: extras.data
    readonly property bool hasTile: icon !== "" || glyph !== null
    implicitHeight: Math.max(hasTile ? tile.height : 0, texts.implicitHeight)
    implicitWidth: 240

    SettingsSoftIcon {
        id: tile
        visible: rowText.hasTile
        anchors.verticalCenter: parent.verticalCenter
        icon: rowText.glyph ? "" : rowText.icon
        Loader {
            anchors.centerIn: parent
            active: rowText.glyph !== null
            sourceComponent: rowText.glyph
        }
    }
    Column {
        id: texts
        x: rowText.hasTile ? tile.width + 12 : 0
        width: rowText.width - x
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Row {
            width: parent.width
            spacing: 4
            TextMetrics {
                id: titleMetrics
                font: titleText.font
                text: rowText.title
            }
            Text {
                id: titleText
                // As wide as the title, the extras right after it; wrapped when too long.
                width: Math.min(Math.ceil(titleMetrics.advanceWidth) + 1,
                                parent.width - extras.width - (extras.width > 0 ? 4 : 0))
                text: rowText.title
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                font.bold: true
                color: ThemeProvider.theme.onSurface
                wrapMode: Text.Wrap
                anchors.verticalCenter: parent.verticalCenter
            }
            Row {
                id: extras
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text {
            width: parent.width
            visible: text !== ""
            text: rowText.description
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
    }
}
