import QtQuick
import QtQuick.Controls
import Parvel.App

// The LM Studio picture over the whole window, on black at 92 %: fitted at
// first, zoomed from 1 to 3 times by the wheel or a pinch and moved by
// dragging; the close button in the top right corner (or Escape) puts it away.
Popup {
    id: viewer
    objectName: "lmStudioScreenshotViewer"
    property string label: ""
    // How far the picture is zoomed past its fitted size (1 to 3).
    property real zoom: 1
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: Qt.rgba(0, 0, 0, 0.92) }
    onAboutToShow: {
        zoom = 1
        view.contentX = 0
        view.contentY = 0
    }

    function zoomBy(factor, at) {
        const next = Math.max(1, Math.min(3, zoom * factor))
        if (next === zoom) return
        // The point under the pointer stays where it is.
        const px = (view.contentX + at.x) / view.contentWidth
        const py = (view.contentY + at.y) / view.contentHeight
        zoom = next
        view.contentX = Math.max(0, Math.min(view.contentWidth - view.width, px * view.contentWidth - at.x))
        view.contentY = Math.max(0, Math.min(view.contentHeight - view.height, py * view.contentHeight - at.y))
    }

    Flickable {
        id: view
        objectName: "lmStudioScreenshotPan"
        anchors.fill: parent
        anchors.margins: 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        readonly property real fit: Math.min(width / picture.width, height / picture.height)
        contentWidth: Math.max(width, picture.width * fit * viewer.zoom)
        contentHeight: Math.max(height, picture.height * fit * viewer.zoom)
        Item {
            width: view.contentWidth
            height: view.contentHeight
            LmStudioServerSettingsPicture {
                id: picture
                transformOrigin: Item.TopLeft
                scale: view.fit * viewer.zoom
                x: (parent.width - width * scale) / 2
                y: (parent.height - height * scale) / 2
                Accessible.name: viewer.label
            }
        }
        PinchHandler {
            target: null
            property real last: 1
            onActiveChanged: last = 1
            onActiveScaleChanged: {
                viewer.zoomBy(activeScale / last, Qt.point(view.width / 2, view.height / 2))
                last = activeScale
            }
        }
    }
    // Over the view: the wheel zooms (about the pointer) instead of scrolling;
    // presses and drags go on to the view, which pans.
    MouseArea {
        anchors.fill: view
        acceptedButtons: Qt.NoButton
        onWheel: function(wheel) {
            viewer.zoomBy(wheel.angleDelta.y > 0 ? 1.25 : 0.8, Qt.point(wheel.x, wheel.y))
            wheel.accepted = true
        }
    }
    BubbleAction {
        objectName: "lmStudioScreenshotClose"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        icon: "close"
        size: 28
        tint: "white"
        label: AppLocalizations.texts.dismiss ?? ""
        onActivated: viewer.close()
    }
}
