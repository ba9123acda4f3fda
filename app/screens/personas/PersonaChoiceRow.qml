import QtQuick
import Parvel.App

// A row that is chosen or not: a radio or check mark, a title and a subtitle.
Item {
    id: row
    property string title: ""
    property string subtitle: ""
    property bool checked: false
    property bool multiple: false
    property string icon: ""
    property color iconColor: ThemeProvider.theme.onSurfaceVariant
    signal clicked()
    implicitHeight: texts.implicitHeight + 14
    AppIcon {
        id: mark
        anchors.verticalCenter: parent.verticalCenter
        name: row.multiple ? (row.checked ? "check_box" : "check_box_outline_blank")
                           : (row.checked ? "radio_button_checked" : "radio_button_unchecked")
        size: 22
        color: row.checked ? ThemeProvider.theme.primary : ThemeProvider.theme.outline
    }
    AppIcon {
        id: leading
        visible: row.icon.length > 0
        x: mark.width + 10
        anchors.verticalCenter: parent.verticalCenter
        name: row.icon
        size: 20
        color: row.iconColor
    }
    Column {
        id: texts
        x: leading.visible ? leading.x + leading.width + 10 : mark.width + 10
        width: parent.width - x
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: row.title
            elide: Text.ElideRight
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            font.weight: Font.DemiBold
            color: ThemeProvider.theme.onSurface
        }
        Text {
            width: parent.width
            visible: row.subtitle.length > 0
            text: row.subtitle
            wrapMode: Text.Wrap
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurfaceVariant
        }
    }
    TapHandler { onTapped: row.clicked() }
    KeyTap { onActivated: row.clicked() }
}
