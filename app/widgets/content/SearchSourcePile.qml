import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Parvel.App

// The web sources of a reply as a pile of up to five site icons; a tap spreads
// them into a scrolling row of labelled icons, and a tap on that row opens the
// list of sources.
Item {
    id: pile
    objectName: "searchSourcePile"

    property var sources: []
    property bool compact: false
    property color textColor: "black"
    property real availableWidth: 240
    property bool expanded: false

    // Folded again, as a freshly made pile starts.
    function forgetViewState() { expanded = false }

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
            objectName: "searchSourcePileFolded"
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
                    textFormat: Text.PlainText
                    text: item.modelData.siteName
                    font.pixelSize: pile.compact ? ThemeProvider.theme.bodySmall : ThemeProvider.theme.bodySmall + 1
                    font.weight: Font.Medium
                    color: Qt.rgba(pile.textColor.r, pile.textColor.g, pile.textColor.b, 0.72)
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            MouseArea {
                objectName: "searchSourceEntry"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: dialogLoader.active = true
            }
        }
    }

    // The list of sources, by file when first asked for: made at each tap and
    // gone when it closes.
    FileLoader {
        id: dialogLoader
        active: false
        file: "widgets/content/SearchSourcesDialog.qml"
        readonly property real windowWidth: pile.Window.width > 0 ? pile.Window.width : 600
        readonly property real windowHeight: pile.Window.height > 0 ? pile.Window.height : 800
        initial: () => ({ sources: pile.sources, windowWidth: windowWidth, windowHeight: windowHeight,
                          parent: pile.Window.contentItem })
        Binding { target: dialogLoader.item; property: "sources"; value: pile.sources; when: dialogLoader.item !== null }
        Binding { target: dialogLoader.item; property: "windowWidth"; value: dialogLoader.windowWidth; when: dialogLoader.item !== null }
        Binding { target: dialogLoader.item; property: "windowHeight"; value: dialogLoader.windowHeight; when: dialogLoader.item !== null }
        Binding { target: dialogLoader.item; property: "x"; value: dialogLoader.item ? (dialogLoader.windowWidth - dialogLoader.item.width) / 2 : 0; when: dialogLoader.item !== null }
        Binding { target: dialogLoader.item; property: "y"; value: dialogLoader.item ? Math.max(24, (dialogLoader.windowHeight - dialogLoader.item.height) / 2) : 0; when: dialogLoader.item !== null }
        Connections {
            target: dialogLoader.item
            function onClosed() { dialogLoader.active = false }
        }
        onLoaded: item.open()
    }
}
