import QtQuick
import QtQuick.Layouts
import Parvel.App

// A tinted, framed note at the top of the form: an emoji or an icon, then the
// text in a small muted style. Takes no room without a text.
Rectangle {
    id: banner
    property string text: ""
    property string icon: ""
    // The provider banner starts with its type's emoji.
    readonly property string emoji: icon === "" && text.length > 0 ? text.split(" ")[0] : ""
    readonly property string body: emoji !== "" ? text.slice(emoji.length + 1) : text
    visible: text !== ""
    implicitHeight: visible ? Math.max(row.implicitHeight, 20) + 20 : 0
    radius: 12
    color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.08)
    border.width: 1
    border.color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.22)
    RowLayout {
        id: row
        x: 12
        width: banner.width - 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        AppIcon {
            visible: banner.icon !== ""
            name: banner.icon
            size: 18
            color: ThemeProvider.theme.primary
        }
        Text {
            visible: banner.emoji !== ""
            text: banner.emoji
            font.pixelSize: ThemeProvider.theme.bodyLarge
        }
        Text {
            Layout.fillWidth: true
            text: banner.body
            wrapMode: Text.Wrap
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurfaceVariant
        }
    }
}
