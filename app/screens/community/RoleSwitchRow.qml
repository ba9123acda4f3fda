import QtQuick
import QtQuick.Controls
import Parvel.App

// A switch with a title and a muted subtitle; it shows `checked` as given.
Item {
    id: row
    property string title: ""
    property string subtitle: ""
    property bool checked: false
    signal toggled(bool value)
    implicitHeight: Math.max(texts.implicitHeight, toggle.implicitHeight) + 8
    Column {
        id: texts
        width: parent.width - toggle.width - 12
        anchors.verticalCenter: parent.verticalCenter
        Text { width: parent.width; text: row.title; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyLarge }
        Text { width: parent.width; wrapMode: Text.Wrap; text: row.subtitle; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall }
    }
    Switch {
        id: toggle
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        checked: row.checked
        enabled: row.enabled
        onToggled: { const value = checked; checked = Qt.binding(function() { return row.checked }); row.toggled(value) }
    }
}
