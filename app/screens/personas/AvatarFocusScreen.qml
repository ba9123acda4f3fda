import QtQuick
import QtQuick.Controls
import Parvel.App

// Choosing which part of the avatar the round bubbles show: pinch to zoom,
// drag to move, "Done" hands the choice back; leaving otherwise changes nothing.
Rectangle {
    id: screen
    property string source: ""
    color: "black"
    signal done(real focusX, real focusY, real scale)
    signal cancelled()

    function start(x, y, scale) { focus.reset(x, y, scale) }

    AvatarFocusModel { id: focus }
    // The preview circle: min(0.78 × the area's width, 0.62 × its height).
    readonly property real diameter: Math.min(0.78 * backdrop.width, 0.62 * backdrop.height)

    Row {
        id: bar
        x: 12; y: 12
        width: parent.width - 24
        height: 44
        spacing: 8
        PersonaIconButton {
            objectName: "avatarFocusBack"
            anchors.verticalCenter: parent.verticalCenter
            icon: "arrow_back"
            iconColor: "white"
            onClicked: screen.cancelled()
        }
        Text {
            width: parent.width - 160
            anchors.verticalCenter: parent.verticalCenter
            text: AppLocalizations.current.text("avatarFocusTitle")
            color: "white"
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleMedium
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Button {
            objectName: "avatarFocusDone"
            text: AppLocalizations.current.text("done")
            onClicked: screen.done(focus.focusX, focus.focusY, focus.scale)
        }
    }
    // The whole picture, faint, covering the preview area and anchored at the
    // focus as the circle is: it moves with the face, so what lies outside the
    // circle shows around it.
    // The preview area, between the bar and the zoom row: the faint picture,
    // the circle in its middle and the hint at its foot.
    Item {
        id: backdrop
        objectName: "avatarFocusBackdrop"
        y: bar.y + bar.height
        width: parent.width
        height: Math.max(0, zoomRow.y - 16 - y)
        clip: true
        Image {
            id: backdropPicture
            objectName: "avatarFocusBackdropPicture"
            // Covers the area: the larger of the two fits, the rest cut at the focus.
            readonly property real cover: implicitWidth > 0 && implicitHeight > 0
                                          ? Math.max(backdrop.width / implicitWidth, backdrop.height / implicitHeight) : 1
            width: implicitWidth * cover
            height: implicitHeight * cover
            x: (backdrop.width - width) * (focus.focusX + 1) / 2
            y: (backdrop.height - height) * (focus.focusY + 1) / 2
            source: screen.source
            sourceSize: Qt.size(1024, 1024)
            opacity: 0.28
            asynchronous: true
        }
    }
    // A soft dark shadow under the circle.
    Repeater {
        model: 3
        Rectangle {
            required property int index
            anchors.centerIn: circle
            anchors.verticalCenterOffset: 4
            width: circle.width + 6 + index * 8
            height: width
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.16 - index * 0.04)
        }
    }
    Rectangle {
        id: circle
        objectName: "avatarFocusCircle"
        // The avatar of diameter d inside a white ring 2.5 wide.
        x: (screen.width - width) / 2
        y: backdrop.y + (backdrop.height - width) / 2
        width: screen.diameter + 5
        height: width
        radius: width / 2
        color: "white"
        PersonaAvatar {
            objectName: "avatarFocusPreview"
            anchors.centerIn: parent
            radius: screen.diameter / 2
            source: screen.source
            backgroundColor: "black"
            fallbackIcon: "smart_toy"
            iconColor: "white"
            focusX: focus.focusX
            focusY: focus.focusY
            zoom: focus.scale
        }
        PinchHandler {
            target: null
            onActiveChanged: active ? focus.gestureStarted(centroid.scenePosition.x, centroid.scenePosition.y)
                                    : focus.gestureEnded()
            onActiveScaleChanged: if (active) focus.gestureUpdated(activeScale, centroid.scenePosition.x,
                                                                   centroid.scenePosition.y, screen.diameter)
        }
        DragHandler {
            target: null
            onActiveChanged: active ? focus.gestureStarted(centroid.scenePosition.x, centroid.scenePosition.y)
                                    : focus.gestureEnded()
            onCentroidChanged: if (active) focus.gestureUpdated(1, centroid.scenePosition.x,
                                                                centroid.scenePosition.y, screen.diameter)
        }
        WheelHandler { onWheel: function(event) { focus.bump(event.angleDelta.y > 0 ? 0.2 : -0.2) } }
    }
    Text {
        objectName: "avatarFocusHint"
        y: backdrop.y + backdrop.height - height - 8
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: AppLocalizations.current.text("avatarFocusHint")
        color: Qt.rgba(1, 1, 1, 0.7)
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
    }
    Row {
        id: zoomRow
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 14
        PersonaIconButton {
            objectName: "avatarZoomOut"
            anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40
            color: Qt.rgba(1, 1, 1, 0.16)
            icon: "remove"
            iconColor: "white"
            onClicked: focus.bump(-0.2)
        }
        PersonaIconButton {
            objectName: "avatarZoomIn"
            anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40
            color: Qt.rgba(1, 1, 1, 0.16)
            icon: "add"
            iconColor: "white"
            onClicked: focus.bump(0.2)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: AppLocalizations.current.text("avatarFocusPreview")
            color: "white"
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
        }
        PersonaAvatar {
            radius: 28
            source: screen.source
            backgroundColor: Qt.rgba(0x21 / 255, 0x21 / 255, 0x21 / 255, 1)
            fallbackIcon: "smart_toy"
            iconColor: "white"
            focusX: focus.focusX
            focusY: focus.focusY
            zoom: focus.scale
        }
    }
}
