import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Parvel.App

// The web sources of a reply as a pile of up to five site icons; a tap spreads
// them into a scrolling row of labelled icons, and a tap on that row opens the
// list of sources.
Item {
    id: pile

    property var sources: []
    property bool compact: false
    property color textColor: "black"
    property real availableWidth: 240
    property bool expanded: false

    readonly property real diameter: compact ? 22 : 24
    readonly property real step: compact ? 11 : 12
    readonly property int visibleCount: Math.min(5, sources.length)

    width: sources.length === 0 ? 0
         : expanded ? Math.max(80, availableWidth)
         : diameter + (visibleCount - 1) * step
    height: sources.length === 0 ? 0 : (expanded ? diameter + 4 : diameter)

    Item {
        visible: !pile.expanded
        anchors.fill: parent
        Repeater {
            model: pile.visibleCount
            delegate: FaviconCircle {
                required property int index
                x: index * pile.step
                diameter: pile.diameter
                source: pile.sources[index]
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: pile.expanded = true
        }
    }

    ListView {
        visible: pile.expanded
        anchors.fill: parent
        orientation: ListView.Horizontal
        spacing: 14
        clip: true
        boundsBehavior: Flickable.DragAndOvershootBounds
        model: pile.expanded ? pile.sources : []
        delegate: Item {
            id: item
            required property var modelData
            width: itemRow.implicitWidth
            height: pile.diameter + 4
            Row {
                id: itemRow
                spacing: 6
                height: parent.height
                FaviconCircle {
                    diameter: pile.diameter
                    source: item.modelData
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: item.modelData.siteName
                    font.pixelSize: pile.compact ? ThemeProvider.theme.bodySmall : ThemeProvider.theme.bodySmall + 1
                    font.weight: Font.Medium
                    color: Qt.rgba(pile.textColor.r, pile.textColor.g, pile.textColor.b, 0.72)
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: dialogLoader.active = true
            }
        }
    }

    Loader {
        id: dialogLoader
        active: false
        sourceComponent: SearchSourcesDialog {
            sources: pile.sources
            windowWidth: pile.Window.width > 0 ? pile.Window.width : 600
            windowHeight: pile.Window.height > 0 ? pile.Window.height : 800
            parent: pile.Window.contentItem
            x: (windowWidth - width) / 2
            y: Math.max(24, (windowHeight - height) / 2)
            onClosed: dialogLoader.active = false
        }
        onLoaded: item.open()
    }
}
