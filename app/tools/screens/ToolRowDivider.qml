import QtQuick
import Parvel.App

// Between two rows of a card: a 2-pixel gap on wide layouts, else a hairline
// indented past the row icons.
Item {
    property bool wide: false
    width: parent ? parent.width : 320
    height: wide ? 2 : 1
    Rectangle {
        visible: !parent.wide
        x: 66
        width: parent.width - 66
        height: 1
        color: Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g,
                       ThemeProvider.theme.outlineVariant.b, 0.5)
    }
}
