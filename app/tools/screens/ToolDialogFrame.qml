import QtQuick
import QtQuick.Controls
import Parvel.App

// The frame of the tools page's dialogs: modal, centred, `maxWidth` wide at
// most (and `minWidth` at least) on windows of 600 pixels or more, else 92 %
// of the window; the body scrolls between the title and the buttons.
Dialog {
    id: frame
    property real maxWidth: 500
    property real minWidth: 400
    default property alias body: bodyColumn.data
    property alias buttons: buttonRow.data
    readonly property real bodyWidth: bodyColumn.width
    readonly property real windowWidth: parent ? parent.width : 800
    readonly property real windowHeight: parent ? parent.height : 600

    parent: Overlay.overlay
    modal: true
    width: windowWidth >= 600 ? Math.min(windowWidth - 32, Math.max(minWidth, Math.min(maxWidth, windowWidth))) : windowWidth * 0.92
    height: Math.min(windowHeight - 48, implicitHeight)
    x: Math.round((windowWidth - width) / 2)
    y: Math.round((windowHeight - height) / 2)
    padding: 20
    topPadding: 8

    background: Rectangle {
        radius: 20
        color: ThemeProvider.theme.dialogBackground
        border.width: 1
        border.color: Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g,
                              ThemeProvider.theme.outlineVariant.b, 0.5)
    }
    header: Text {
        leftPadding: 20
        rightPadding: 20
        topPadding: 20
        bottomPadding: 8
        wrapMode: Text.Wrap
        text: frame.title
        color: ThemeProvider.theme.onSurface
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.titleLarge
        font.weight: Font.DemiBold
    }
    contentItem: Flickable {
        id: scroller
        implicitHeight: bodyColumn.implicitHeight
        contentHeight: bodyColumn.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Column {
            id: bodyColumn
            width: scroller.width
            spacing: 12
        }
    }
    footer: Item {
        implicitHeight: buttonRow.implicitHeight + 24
        Row {
            id: buttonRow
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
        }
    }
}
