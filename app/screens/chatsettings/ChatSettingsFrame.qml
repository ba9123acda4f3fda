import QtQuick
import QtQuick.Controls
import Parvel.App

// The frame of the chat's settings and customisation dialogs: a rounded card
// with a header (icon tile, title, subtitle, optional "Reset All", close), a
// scrolling body and a footer with "Cancel" and "Save". Escape, a tap outside,
// the close button and "Cancel" close it without an answer.
Popup {
    id: frame
    property string title: ""
    property string subtitle: ""
    property string icon: ""
    property bool showReset: false
    property real maxWidth: 560
    property real heightFraction: 0.9
    property bool saving: false
    default property alias body: bodyColumn.data
    signal resetRequested()
    signal saveRequested()
    readonly property bool dark: ThemeProvider.theme.dark
    readonly property var t: AppLocalizations.texts

    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(maxWidth, (parent ? parent.width : maxWidth) - 32)
    height: Math.min(column.implicitHeight, (parent ? parent.height : 800) * heightFraction)
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)

    // Every opening starts at the top, wherever the last one was scrolled to.
    onAboutToShow: scroller.contentY = 0
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 24
        color: frame.dark ? Qt.rgba(0.09, 0.10, 0.13, 1) : Qt.rgba(0.98, 0.98, 0.99, 1)
        border.width: 1
        border.color: frame.dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.08)
    }

    contentItem: Item {
        Column {
            id: column
            width: parent.width
            Item {
                id: header
                width: parent.width
                height: 76
                Rectangle {
                    id: tile
                    visible: frame.icon.length > 0
                    x: 20; width: visible ? 40 : 0; height: 40; radius: 12
                    anchors.verticalCenter: parent.verticalCenter
                    color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.14)
                    AppIcon { anchors.centerIn: parent; name: frame.icon; size: 22; color: ThemeProvider.theme.primary }
                }
                Column {
                    anchors.left: tile.right
                    anchors.leftMargin: tile.visible ? 12 : 20
                    anchors.right: headerButtons.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        width: parent.width
                        text: frame.title
                        elide: Text.ElideRight
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodyLarge + 2
                        font.weight: Font.Bold
                        color: ThemeProvider.theme.onSurface
                    }
                    Text {
                        width: parent.width
                        text: frame.subtitle
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodySmall + 1
                        color: ThemeProvider.theme.onSurfaceVariant
                    }
                }
                Row {
                    id: headerButtons
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    ChatButton {
                        visible: frame.showReset
                        text: frame.t.resetAll ?? ""
                        onClicked: frame.resetRequested()
                    }
                    ChatButton {
                        icon: "close"
                        implicitWidth: 38
                        onClicked: frame.close()
                        ToolTip.visible: closeHover.hovered
                        ToolTip.text: frame.t.close ?? ""
                        HoverHandler { id: closeHover }
                    }
                }
            }
            Rectangle { width: parent.width; height: 1; color: ThemeProvider.theme.outlineVariant; opacity: 0.5 }
            Flickable {
                id: scroller
                objectName: "chatSettingsScroller"
                width: parent.width
                height: Math.max(0, Math.min(bodyColumn.implicitHeight + 32,
                                             (frame.parent ? frame.parent.height : 800) * frame.heightFraction - 76 - 70 - 2))
                contentHeight: bodyColumn.implicitHeight + 32
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                Column {
                    id: bodyColumn
                    x: 20; y: 16
                    width: scroller.width - 40
                    spacing: 16
                }
            }
            Rectangle { width: parent.width; height: 1; color: ThemeProvider.theme.outlineVariant; opacity: 0.5 }
            Item {
                width: parent.width
                height: 70
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    ChatButton { kind: "outlined"; text: frame.t.cancel ?? ""; onClicked: frame.close() }
                    ChatButton {
                        kind: "filled"
                        text: frame.t.save ?? ""
                        enabled: !frame.saving
                        onClicked: frame.saveRequested()
                    }
                }
            }
        }
    }
}
