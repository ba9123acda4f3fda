import QtQuick
import Parvel.App

// The pictures made for a message, under it: one large (at most 300 × 300), several
// as a horizontal strip of 200 × 200 tiles. Pictures are decoded at the size they
// are shown, off the UI thread. A tap opens the item full size.
Item {
    id: display
    property var paths: []
    signal mediaTapped(string path)

    readonly property var items: media.items
    visible: items.length > 0
    implicitWidth: items.length === 1 ? single.width : strip.contentWidth
    implicitHeight: items.length === 0 ? 0 : 8 + (items.length === 1 ? single.height : 200) + 4

    GeneratedImageDisplayModel {
        id: media
        paths: display.paths
    }

    component FailedBox: Rectangle {
        width: 200
        height: 100
        radius: 12
        color: ThemeProvider.theme.errorContainer
        Text {
            anchors.centerIn: parent
            text: "Failed to load"
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.error
        }
    }

    // One picture or video tile; `side` is its largest edge.
    component MediaTile: Item {
        id: tile
        required property var entry
        property real side: 200
        property bool strip: false
        readonly property bool failed: entry.exists && (entry.video ? (videoLoader.item !== null && videoLoader.item.videoStatus === GeneratedVideo.Failed)
                                                                    : picture.status === Image.Error)
        readonly property real aspect: entry.video ? 1 : (picture.implicitWidth > 0 ? picture.implicitHeight / picture.implicitWidth : 1)
        width: failed ? 200 : (!entry.exists ? (strip ? 150 : missing.implicitWidth)
                                             : (strip || aspect >= 1 ? (strip ? side : side / aspect) : side))
        height: failed ? 100 : (!entry.exists ? (strip ? side : missing.implicitHeight)
                                              : (strip || aspect <= 1 ? (strip ? side : side * aspect) : side))

        Text {
            id: missing
            visible: !tile.entry.exists
            anchors.centerIn: tile.strip ? parent : undefined
            text: tile.strip ? "Media not found" : "Media file not found"
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.labelSmall
            color: ThemeProvider.theme.error
        }
        Image {
            id: picture
            objectName: "generatedPicture"
            anchors.fill: parent
            visible: tile.entry.exists && !tile.entry.video && !tile.failed
            source: tile.entry.exists && !tile.entry.video ? tile.entry.tile : ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            // Decoded at the tile's size off the UI thread, and kept at that size for the
            // next time: a 2048-pixel picture never lands whole in the scene.
            sourceSize.width: tile.side
            sourceSize.height: tile.side
            // Not the shared pixmap cache: the file can change under the same path (regenerated).
            cache: false
            smooth: true
        }
        // A video plays muted and loops in its tile; a spinner until its first picture.
        Loader {
            id: videoLoader
            anchors.fill: parent
            active: tile.entry.exists && tile.entry.video
            visible: !tile.failed
            sourceComponent: Rectangle {
                readonly property int videoStatus: movie.status
                radius: 12
                color: "black"
                clip: true
                GeneratedVideo {
                    id: movie
                    objectName: "generatedVideo"
                    anchors.fill: parent
                    source: tile.entry.path
                    cover: true
                    loops: true
                    visible: status === GeneratedVideo.Ready
                }
                ImageGenSpinner {
                    visible: movie.status === GeneratedVideo.Loading
                    anchors.centerIn: parent
                    size: 22
                    color: "white"
                }
                Rectangle {
                    visible: movie.status === GeneratedVideo.Ready
                    width: 28; height: 28; radius: 14
                    anchors.right: parent.right; anchors.bottom: parent.bottom
                    anchors.margins: 6
                    color: Qt.rgba(0, 0, 0, 0.45)
                    AppIcon { anchors.centerIn: parent; name: "play_arrow"; size: 16; color: "white" }
                }
            }
        }
        FailedBox { visible: tile.failed }
        TapHandler {
            enabled: tile.entry.exists
            onTapped: display.mediaTapped(tile.entry.path)
        }
        KeyTap {
            enabled: tile.entry.exists
            onActivated: display.mediaTapped(tile.entry.path)
        }
        HoverHandler { cursorShape: tile.entry.exists ? Qt.PointingHandCursor : Qt.ArrowCursor }
    }

    MediaTile {
        id: single
        objectName: "generatedSingle"
        visible: display.items.length === 1
        y: 8
        entry: display.items.length === 1 ? display.items[0] : ({ exists: false, video: false, source: "", path: "" })
        side: 300
    }

    ListView {
        id: strip
        objectName: "generatedStrip"
        visible: display.items.length > 1
        y: 8
        width: display.width
        height: 200
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        model: display.items.length > 1 ? display.items : []
        delegate: MediaTile {
            required property var modelData
            entry: modelData
            side: 200
            strip: true
        }
    }
}
