import QtQuick
import QtQuick.Controls
import Parvel.App

// A row with a title, an optional subtitle and a switch.
Item {
    id: row
    property string title: ""
    property string subtitle: ""
    property bool checked: false
    signal toggled(bool checked)
    implicitHeight: Math.max(texts.implicitHeight, toggle.implicitHeight) + 12
    Column {
        id: texts
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - toggle.width - 12
        spacing: 2
        Text {
            width: parent.width
            text: row.title
            wrapMode: Text.Wrap
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyLarge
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
    Switch {
        id: toggle
        objectName: row.objectName.length > 0 ? row.objectName + "Switch" : ""
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        checked: row.checked
        onToggled: row.toggled(checked)
    }
}
