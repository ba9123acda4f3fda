import QtQuick
import Parvel.App

// One row of a glass popup menu (icon tile, label, divider above).
Item {
    id: row
    property string value: ""
    property string label: ""
    property string icon: ""
    property bool destructive: false
    property bool compact: false
    property bool showDivider: false
    signal chosen(string value)

    readonly property bool dark: ThemeProvider.theme.dark
    readonly property color mainColor: destructive ? ThemeProvider.theme.error : ThemeProvider.theme.onSurface
    implicitHeight: compact ? 36 : 56
    // A row that cannot be chosen now stays in its place, dimmed.
    opacity: enabled ? 1 : 0.38

    Rectangle {
        visible: row.showDivider
        x: row.compact ? 10 : 14
        width: parent.width - 2 * x
        height: 0.5
        color: ThemeProvider.theme.outline
        opacity: row.compact ? (row.dark ? 0.10 : 0.08) : 0.18
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 4
        radius: 10
        color: row.dark ? "white" : "black"
        opacity: mouse.pressed ? 0.10 : mouse.containsMouse || rowKeys.activeFocus ? 0.05 : 0
    }
    Row {
        anchors.verticalCenter: parent.verticalCenter
        x: row.compact ? 12 : 14
        spacing: row.compact ? 10 : 12
        Rectangle {
            visible: !row.compact
            width: 32; height: 32; radius: 10
            color: row.destructive ? Qt.rgba(ThemeProvider.theme.error.r, ThemeProvider.theme.error.g, ThemeProvider.theme.error.b, 0.12)
                                   : Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, row.dark ? 0.14 : 0.08)
            AppIcon { anchors.centerIn: parent; name: row.icon; size: 18; color: row.mainColor }
        }
        AppIcon {
            visible: row.compact
            anchors.verticalCenter: parent.verticalCenter
            name: row.icon
            size: 18
            color: row.destructive ? Qt.rgba(row.mainColor.r, row.mainColor.g, row.mainColor.b, 0.72)
                                   : Qt.rgba(row.mainColor.r, row.mainColor.g, row.mainColor.b, row.dark ? 0.48 : 0.42)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: row.label
            color: row.mainColor
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            font.weight: row.compact ? Font.Normal : Font.DemiBold
            font.letterSpacing: row.compact ? 0 : -0.1
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.chosen(row.value)
    }
    KeyTap {
        id: rowKeys
        anchors.margins: 4
        radius: 10
        spread: 0
        onActivated: row.chosen(row.value)
    }
}
