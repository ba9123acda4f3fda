import QtQuick
import QtQuick.Controls
import Parvel.App

// A generated picture or video over the whole window, on black: pictures pan
// and zoom (half to four times), videos play and pause with a tap and can be
// scrubbed along the bottom. The top bar holds back, Save and Share.
Popup {
    id: page
    objectName: "generatedMediaViewer"
    property string path: ""
    readonly property bool video: MediaGallery.isVideo(path)
    readonly property bool exists: MediaGallery.fileExists(path)
    readonly property alias videoItem: videoLoader.item

    function show(filePath) {
        path = filePath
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
    background: Rectangle { color: "black" }

    Loader {
        id: pictureLoader
        anchors.fill: parent
        active: page.opened && !page.video
        sourceComponent: Item {
            id: stage
            clip: true
            Image {
                id: picture
                objectName: "viewerPicture"
                width: stage.width
                height: stage.height
                source: page.exists ? MediaGallery.fileUrl(page.path) : ""
                fillMode: Image.PreserveAspectFit
                asynchronous: true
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
                visible: picture.status === Image.Error || !page.exists
                name: "broken_image"
                size: 64
                color: Qt.rgba(1, 1, 1, 0.54)
            }
        }
    }

    Loader {
        id: videoLoader
        anchors.fill: parent
        active: page.opened && page.video
        sourceComponent: Item {
                        GeneratedVideo {
                id: movie
                objectName: "viewerVideo"
                anchors.fill: parent
                anchors.topMargin: 56
                anchors.bottomMargin: 24
                source: page.path
                cover: false
                loops: true
                visible: status === GeneratedVideo.Ready
                TapHandler { onTapped: movie.togglePlaying() }
            }
            AppIcon {
                anchors.centerIn: parent
                visible: movie.status === GeneratedVideo.Ready && !movie.playing
                name: "play_arrow"
                size: 72
                color: Qt.rgba(1, 1, 1, 0.7)
            }
            ImageGenSpinner {
                anchors.centerIn: parent
                visible: movie.status === GeneratedVideo.Loading
                size: 36
                color: "white"
            }
            Text {
                objectName: "viewerVideoFailed"
                anchors.centerIn: parent
                visible: movie.status === GeneratedVideo.Failed
                text: "Failed to play video"
                color: "white"
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyLarge
            }
            // Progress along the bottom edge; dragging or clicking scrubs.
            Item {
                id: bar
                visible: movie.status === GeneratedVideo.Ready && movie.duration > 0
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 24
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 3
                    color: Qt.rgba(1, 1, 1, 0.25)
                    Rectangle {
                        height: parent.height
                        width: parent.width * Math.max(0, Math.min(1, movie.position / Math.max(1, movie.duration)))
                        color: "white"
                    }
                }
                function scrubTo(x) { movie.seek(Math.round(Math.max(0, Math.min(1, x / width)) * movie.duration)) }
                TapHandler { onTapped: point => bar.scrubTo(point.position.x) }
                DragHandler {
                    target: null
                    yAxis.enabled: false
                    onCentroidChanged: if (active) bar.scrubTo(centroid.position.x)
                }
            }
        }
    }

    Rectangle {
        width: parent.width
        height: 56
        color: "transparent"
        BubbleAction {
            objectName: "mediaViewerBack"
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            icon: "arrow_back"
            size: 26
            label: AppLocalizations.texts.close ?? ""
            tint: "white"
            onActivated: page.close()
        }
        MediaSaveButtons {
            objectName: "mediaViewerActions"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            path: page.path
            tint: "white"
        }
    }
}
