import QtQuick
import Parvel.App

// One starter card: a glassy pill with the card's icon and title.
Rectangle {
    id: chip
    property var item: ({ title: "", icon: "chat", color: AppPalette.violet })
    property bool enabled: true
    signal tapped()
    readonly property bool dark: ThemeProvider.theme.dark
    readonly property color accent: item.color
    readonly property color iconColor: dark ? Qt.tint(accent, Qt.rgba(1, 1, 1, 0.2))
                                            : Qt.tint(accent, Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.25))

    height: 44
    width: content.implicitWidth + 28
    radius: height / 2
    color: dark ? Qt.rgba(1, 1, 1, hover.hovered && enabled ? 0.10 : 0.06) : Qt.rgba(1, 1, 1, hover.hovered && enabled ? 0.95 : 0.75)
    border.width: 0.8
    border.color: dark ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(0, 0, 0, 0.08)

    Row {
        id: content
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        AppIcon { name: chip.item.icon; size: 18; color: chip.iconColor; anchors.verticalCenter: parent.verticalCenter }
        Text {
            text: chip.item.title
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            font.weight: Font.DemiBold
            color: ThemeProvider.theme.onSurface
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    HoverHandler { id: hover; cursorShape: chip.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }
    TapHandler { enabled: chip.enabled; onTapped: chip.tapped() }
    KeyTap { enabled: chip.enabled; onActivated: chip.tapped() }
}
