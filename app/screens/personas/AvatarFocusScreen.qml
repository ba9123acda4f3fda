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
    readonly property real diameter: Math.max(120, Math.min(width - 48, height - 260, 420))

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
    Item {
        id: backdrop
        objectName: "avatarFocusBackdrop"
        y: bar.y + bar.height
        width: parent.width
        height: parent.height - y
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
    Rectangle {
        id: circle
        objectName: "avatarFocusCircle"
        anchors.horizontalCenter: parent.horizontalCenter
        y: bar.y + bar.height + Math.max(16, (screen.height - bar.height - 160 - screen.diameter) / 2)
        width: screen.diameter + 5
        height: width
        radius: width / 2
        color: "white"
        PersonaAvatar {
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
        anchors.top: circle.bottom
        anchors.topMargin: 14
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: AppLocalizations.current.text("avatarFocusHint")
        color: Qt.rgba(1, 1, 1, 0.7)
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
    }
    Row {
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
