import QtQuick
import Parvel.App

// A clean stand-in for a tab whose screen arrives in a later version.
Item {
    id: page
    property string title: "Chats"
    property string icon: "chat_bubble"
    property string subtitle: "This space is getting ready."
    // Whether the page lies on a dark ground: the theme's, or the shell's
    // always-dark page area.
    property bool dark: ThemeProvider.theme.dark

    GlassPageHeader {
        id: header
        width: parent.width
        title: page.title
        lightBackdrop: !page.dark
        GlassPopupMenuButton {
            width: 46; height: 46
            alignRight: true
            menuWidth: 210
            tooltip: "More"
            items: [
                { value: "light", label: "Light appearance", icon: "light_mode" },
                { value: "dark", label: "Dark appearance", icon: "dark_mode" },
                { value: "system", label: "Follow the system", icon: "brightness_auto" }
            ]
            trigger: GlassCircleIconButton { icon: "more_horiz"; tapEnabled: false }
            onSelected: function(value) { ThemeProvider.themeMode = value }
        }
    }
    Item {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            spacing: 18
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 88; height: 88; radius: 28
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.30) }
                    GradientStop { position: 1; color: Qt.rgba(ThemeProvider.theme.tertiary.r, ThemeProvider.theme.tertiary.g, ThemeProvider.theme.tertiary.b, 0.16) }
                }
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, page.dark ? 0.14 : 0.6)
                AppIcon { anchors.centerIn: parent; name: page.icon; size: 40; color: page.dark ? "white" : ThemeProvider.theme.primary }
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.title
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.headlineSmall
                font.weight: Font.Bold
                font.letterSpacing: -0.4
                color: page.dark ? "white" : ThemeProvider.theme.onSurface
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.subtitle
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyLarge
                lineHeight: 1.3
                color: page.dark ? Qt.rgba(1, 1, 1, 0.6) : ThemeProvider.theme.onSurfaceVariant
            }
        }
    }
}
