import QtQuick
import Parvel.App

// One notice banner: a tinted card with a left rule, icon, title (with an
// optional close button), body and one text action.
Item {
    id: tile
    property string icon: "info"
    property color tint: ThemeProvider.theme.primary
    property string title: ""
    property string body: ""
    property string actionLabel: ""
    property bool closable: false
    property bool compact: false
    signal actionTriggered()
    signal closed()

    readonly property real leftMargin: 12
    implicitHeight: card.height + (compact ? 6 : 8)

    Rectangle {
        id: card
        x: tile.leftMargin
        y: tile.compact ? 6 : 8
        width: tile.width - 24
        height: content.implicitHeight + (tile.compact ? 16 : 20)
        radius: 10
        clip: true
        color: Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, tile.compact ? 0.07 : 0.10)
        Rectangle {
            width: tile.compact ? 2 : 3
            height: parent.height
            color: tile.tint
        }
        Row {
            id: content
            x: 12
            y: tile.compact ? 8 : 10
            spacing: 10
            AppIcon { name: tile.icon; size: tile.compact ? 18 : 22; color: tile.tint }
            Column {
                width: card.width - 12 - 4 - (tile.compact ? 18 : 22) - 10
                spacing: 2
                Item {
                    width: parent.width
                    height: Math.max(titleText.implicitHeight, tile.closable ? 28 : 0)
                    Text {
                        id: titleText
                        anchors.left: parent.left
                        anchors.right: closeButton.visible ? closeButton.left : parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: tile.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: tile.compact ? ThemeProvider.theme.bodySmall + 1 : ThemeProvider.theme.titleSmall
                        font.weight: Font.DemiBold
                        color: ThemeProvider.theme.onSurface
                    }
                    BubbleAction {
                        id: closeButton
                        visible: tile.closable
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        icon: "close"
                        size: 18
                        label: AppLocalizations.texts.hideForSevenDays ?? ""
                        tint: ThemeProvider.theme.onSurfaceVariant
                        onActivated: tile.closed()
                    }
                }
                Text {
                    width: parent.width
                    text: tile.body
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeight: 1.35
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: ThemeProvider.theme.onSurfaceVariant
                }
                Item { width: 1; height: 4 }
                Text {
                    id: actionText
                    leftPadding: 8
                    rightPadding: 8
                    height: Math.max(28, implicitHeight)
                    verticalAlignment: Text.AlignVCenter
                    text: tile.actionLabel
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.labelLarge
                    font.weight: Font.DemiBold
                    color: tile.tint
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: tile.actionTriggered()
                    }
                    KeyTap {
                        onActivated: tile.actionTriggered()
                    }
                }
            }
        }
    }
}
