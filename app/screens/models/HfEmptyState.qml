import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// A centred block: a large icon, a title, a body, and an action button when
// it has a label.
ColumnLayout {
    id: block
    property string icon: "info"
    property string title: ""
    property string body: ""
    property string actionLabel: ""
    signal action()
    spacing: 8

    AppIcon {
        Layout.alignment: Qt.AlignHCenter
        name: block.icon
        size: 44
        color: ThemeProvider.theme.onSurfaceVariant
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: block.title
        font.bold: true
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyLarge
        color: ThemeProvider.theme.onSurface
    }
    Text {
        Layout.fillWidth: true
        visible: text !== ""
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: block.body
        font.pixelSize: ThemeProvider.theme.bodySmall
        color: ThemeProvider.theme.onSurfaceVariant
    }
    Button {
        Layout.alignment: Qt.AlignHCenter
        visible: block.actionLabel !== ""
        flat: true
        text: block.actionLabel
        onClicked: block.action()
    }
}
