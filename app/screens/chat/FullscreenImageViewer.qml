import QtQuick
import QtQuick.Controls
import Parvel.App

// Pictures given by address, one page per window width, each zoomable (half to
// four times); a counter when there are several. openNetwork() shows it; the
// `closed` signal tells the caller it is done.
Popup {
    id: page
    objectName: "fullscreenImageViewer"
    readonly property alias model: viewer
    readonly property alias pager: pager

    // Opens at the given page (clamped); an empty list opens nothing and
    // reports `finished` at once.
    function openNetwork(initialIndex, urls) {
        if (!viewer.open(initialIndex, urls)) {
            finished()
            return
        }
        open()
        pager.currentIndex = viewer.startIndex
        pager.positionViewAtIndex(viewer.startIndex, ListView.Beginning)
    }
    signal finished()
    onClosed: finished()

    FullscreenImageViewerModel { id: viewer }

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
    background: Rectangle { color: "black" }

    ListView {
        id: pager
        objectName: "imagePager"
        anchors.fill: parent
        // The arrow keys turn the pages.
        focus: true
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        boundsBehavior: Flickable.StopAtBounds
        model: viewer.urls
        onCurrentIndexChanged: viewer.currentIndex = currentIndex
        delegate: Item {
            required property string modelData
            width: pager.width
            height: pager.height
            Image {
                id: picture
                anchors.fill: parent
                source: modelData
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                // Shown once at full size: kept out of the shared picture cache.
                cache: false
                PinchHandler { minimumScale: 0.5; maximumScale: 4 }
                WheelHandler {
                    onWheel: function(event) {
                        picture.scale = Math.max(0.5, Math.min(4, picture.scale * (event.angleDelta.y > 0 ? 1.1 : 1 / 1.1)))
                    }
                }
            }
            ImageGenSpinner {
                anchors.centerIn: parent
                visible: picture.status === Image.Loading
                size: 32
                color: "white"
            }
            AppIcon {
                anchors.centerIn: parent
                visible: picture.status === Image.Error
                name: "broken_image"
                size: 48
                color: Qt.rgba(1, 1, 1, 0.54)
            }
        }
    }
    BubbleAction {
        objectName: "fullscreenImageViewerClose"
        x: 8
        y: 8
        icon: "close"
        size: 28
        label: AppLocalizations.texts.close ?? ""
        tint: "white"
        onActivated: page.close()
    }
    Text {
        objectName: "fullscreenImageCounter"
        visible: viewer.counter.length > 0
        y: 16
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: viewer.counter
        color: Qt.rgba(1, 1, 1, 0.7)
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
        font.weight: Font.Medium
    }
}
