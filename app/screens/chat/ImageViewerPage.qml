import QtQuick
import QtQuick.Controls
import Parvel.App

// A message's picture over the whole window: centred, zoomable (wheel or
// pinch, half to four times) and movable, closed by the button at the top left.
Popup {
    id: page
    objectName: "imageViewer"
    property string address: ""
    function show(url) {
        address = url
        picture.scale = 1
        picture.x = 0
        picture.y = 0
        open()
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    // Takes the keyboard: Escape closes it.
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: Qt.rgba(0, 0, 0, 1) }

    Item {
        id: stage
        anchors.fill: parent
        clip: true
        Image {
            id: picture
            width: stage.width
            height: stage.height
            source: page.address
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            // Shown once at full size: kept out of the shared picture cache,
            // so closing the viewer frees it.
            cache: false
            DragHandler { }
            PinchHandler { minimumScale: 0.5; maximumScale: 4 }
            WheelHandler {
                onWheel: function(event) {
                    picture.scale = Math.max(0.5, Math.min(4, picture.scale * (event.angleDelta.y > 0 ? 1.1 : 1 / 1.1)))
                }
            }
        }
        AppIcon {
            anchors.centerIn: parent
            visible: picture.status === Image.Error
            name: "broken_image"
            size: 64
            color: Qt.rgba(1, 1, 1, 1)
        }
    }
    BubbleAction {
        objectName: "imageViewerClose"
        x: 8
        y: 8
        icon: "close"
        size: 30
        label: AppLocalizations.texts.close ?? ""
        tint: Qt.rgba(1, 1, 1, 1)
        onActivated: page.close()
    }
}
