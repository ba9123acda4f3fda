import QtQuick
import Parvel.App

// A full-width settings card: rounded, softly filled, thin border.
Rectangle {
    id: card
    property real padding: 0
    default property alias content: holder.data
    readonly property bool dark: ThemeProvider.theme.dark

    radius: 20
    implicitHeight: holder.childrenRect.height + 2 * padding
    color: dark ? Qt.rgba(ThemeProvider.theme.surfaceContainerHighest.r, ThemeProvider.theme.surfaceContainerHighest.g,
                          ThemeProvider.theme.surfaceContainerHighest.b, 0.45)
                : ThemeProvider.theme.surfaceContainerLowest
    border.width: 1
    border.color: Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g,
                          ThemeProvider.theme.outlineVariant.b, dark ? 0.35 : 0.55)
    clip: true
    Item {
        id: holder
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        height: card.height - 2 * card.padding
    }
}
