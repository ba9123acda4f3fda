import QtQuick
import Parvel.App

// The picture of LM Studio's server settings in a help banner or dialog:
// fitted to the width, at most 168 high, aligned to the top. The whole tile
// is one button, named by `label`; a click (or Enter) shows the picture full
// size over the window, where it can be zoomed and moved.
Item {
    id: tile
    objectName: "lmStudioServeOnLanScreenshot"
    property string label: ""
    readonly property real fit: Math.min(width / drawing.width, 168 / drawing.height)
    implicitHeight: drawing.height * fit
    Accessible.role: Accessible.Button
    Accessible.name: label

    LmStudioServerSettingsPicture {
        id: drawing
        transformOrigin: Item.TopLeft
        scale: tile.fit
        x: (tile.width - width * tile.fit) / 2
        // Drawn once at full size and shrunk as a picture: hairlines scaled
        // below a pixel come out blotchy, and the drawing never changes.
        layer.enabled: true
        layer.smooth: true
        layer.mipmap: true
    }
    // While the picture shows full size: a dialog that shows the tile lets go
    // of its own modality meanwhile, or it would keep the wheel from the picture.
    readonly property bool viewerOpen: viewer.visible
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: viewer.open()
    }
    KeyTap {
        radius: 12
        onActivated: viewer.open()
    }
    LmStudioScreenshotViewer {
        id: viewer
        label: tile.label
    }
}
