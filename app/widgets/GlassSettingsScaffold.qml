import QtQuick
import Parvel.App

// The frame of every settings-like page: floating glass header over a dark
// backdrop and the content on a rounded sheet; embedded in the desktop shell it
// drops the header and shows at most a plain title row.
Rectangle {
    id: scaffold
    property string title: ""
    property bool embedded: false
    property bool hasActions: false
    property real topInset: 0
    default property alias body: bodyHolder.content
    signal back()

    readonly property bool dark: ThemeProvider.theme.dark
    color: embedded ? ThemeProvider.theme.surface : (dark ? AppPalette.pageBackdropDark : AppPalette.pageBackdropLight)

    // The page is drawn over another: what lies under it takes none of its input.
    InputBarrier { anchors.fill: parent }

    GlassPageHeader {
        id: header
        visible: !scaffold.embedded
        width: parent.width
        title: scaffold.title
        hasBack: true
        topInset: scaffold.topInset
        onBack: scaffold.back()
    }
    Text {
        id: embeddedTitle
        visible: scaffold.embedded && scaffold.hasActions
        x: 24; y: 16
        width: parent.width - 44
        text: scaffold.title
        color: ThemeProvider.theme.onSurface
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.titleLarge
        font.weight: Font.Bold
        font.letterSpacing: -0.3
    }
    Rectangle {
        id: sheet
        y: scaffold.embedded ? (embeddedTitle.visible ? embeddedTitle.height + 20 : 0) : header.height
        width: parent.width
        height: parent.height - y
        color: ThemeProvider.theme.surface
        radius: scaffold.embedded ? 0 : 28
        // Square bottom corners.
        Rectangle {
            visible: !scaffold.embedded
            anchors.bottom: parent.bottom
            width: parent.width
            height: 28
            color: parent.color
        }
        GlassSettingsBody {
            id: bodyHolder
            anchors.fill: parent
            anchors.topMargin: scaffold.embedded ? 0 : 12
        }
    }
}
