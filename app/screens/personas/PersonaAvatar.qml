import QtQuick
import Qt5Compat.GraphicalEffects
import Parvel.App

// A persona's round avatar: the picture covering the circle, anchored at the
// focus point and zoomed around it, or the fallback icon on the background
// colour. `source` is an already resolved file URL (empty: no usable file);
// the picture is decoded at display size.
Item {
    id: avatar
    property string source: ""
    property real radius: 22
    property color backgroundColor: ThemeProvider.theme.surfaceContainerHighest
    property real focusX: 0
    property real focusY: -0.28
    property real zoom: 1
    property string fallbackIcon: "face"
    property color iconColor: ThemeProvider.theme.onSecondary
    readonly property bool showsImage: picture.status === Image.Ready

    width: radius * 2
    height: radius * 2

    Item {
        id: content
        anchors.fill: parent
        visible: false
        Rectangle {
            anchors.fill: parent
            color: avatar.backgroundColor
        }
        AppIcon {
            anchors.centerIn: parent
            visible: !avatar.showsImage
            name: avatar.fallbackIcon
            size: avatar.radius * 1.2
            color: avatar.iconColor
        }
        Item {
            anchors.fill: parent
            clip: true
            Image {
                id: picture
                readonly property real side: avatar.radius * 2
                readonly property real coverScale: implicitWidth > 0 && implicitHeight > 0
                                                    ? Math.max(side / implicitWidth, side / implicitHeight) : 1
                source: avatar.source
                asynchronous: true
                cache: true
                // Decoded once at twice the drawn size (room for the zoom), never at full size.
                sourceSize: Qt.size(side * 2, side * 2)
                width: implicitWidth * coverScale
                height: implicitHeight * coverScale
                x: (side - width) * (avatar.focusX + 1) / 2
                y: (side - height) * (avatar.focusY + 1) / 2
                visible: status === Image.Ready
                transform: Scale {
                    readonly property real clamped: Math.max(1, Math.min(3.5, avatar.zoom))
                    origin.x: picture.width * (avatar.focusX + 1) / 2
                    origin.y: picture.height * (avatar.focusY + 1) / 2
                    xScale: clamped
                    yScale: clamped
                }
            }
        }
    }
    Rectangle {
        id: mask
        anchors.fill: parent
        radius: width / 2
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        source: content
        maskSource: mask
    }
}
