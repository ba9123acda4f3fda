import QtQuick
import QtQuick.Templates as T

// A slider in the app's shape: a thin rounded track, the part up to the
// handle in the theme's primary colour, and a round handle.
T.Slider {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitHandleWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitHandleHeight + topPadding + bottomPadding)

    padding: 6

    readonly property color ink: control.enabled ? control.palette.highlight : control.palette.mid

    handle: Rectangle {
        implicitWidth: 18
        implicitHeight: 18
        x: control.leftPadding + (control.horizontal ? control.visualPosition * (control.availableWidth - width)
                                                     : (control.availableWidth - width) / 2)
        y: control.topPadding + (control.horizontal ? (control.availableHeight - height) / 2
                                                    : control.visualPosition * (control.availableHeight - height))
        radius: width / 2
        color: control.ink
        // The state layer while hovered or dragged.
        Rectangle {
            anchors.centerIn: parent
            width: 34; height: 34; radius: 17
            color: control.ink
            opacity: !control.enabled ? 0 : control.pressed ? 0.16 : control.hovered ? 0.08 : 0
            z: -1
        }
        // The focus ring of a keyboard user: the accent inside a thin halo of the
        // opposite tone, so it shows on any background.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -4
            radius: width / 2
            color: "transparent"
            border.width: 1
            border.color: control.palette.highlight.hslLightness > 0.5 ? Qt.rgba(0, 0, 0, 0.7) : Qt.rgba(1, 1, 1, 0.7)
            visible: control.visualFocus
            Rectangle {
                anchors.fill: parent
                anchors.margins: 1
                radius: Math.max(0, parent.radius - 1)
                color: "transparent"
                border.width: 2
                border.color: control.palette.highlight
            }
        }
    }

    background: Item {
        implicitWidth: control.horizontal ? 200 : 18
        implicitHeight: control.horizontal ? 18 : 200
        x: control.leftPadding + (control.horizontal ? 0 : (control.availableWidth - width) / 2)
        y: control.topPadding + (control.horizontal ? (control.availableHeight - height) / 2 : 0)
        width: control.horizontal ? control.availableWidth : implicitWidth
        height: control.horizontal ? implicitHeight : control.availableHeight

        Rectangle {
            x: control.horizontal ? 0 : (parent.width - width) / 2
            y: control.horizontal ? (parent.height - height) / 2 : 0
            width: control.horizontal ? parent.width : 4
            height: control.horizontal ? 4 : parent.height
            radius: 2
            color: Qt.rgba(control.ink.r, control.ink.g, control.ink.b, 0.24)
        }
        Rectangle {
            x: control.horizontal ? 0 : (parent.width - width) / 2
            y: control.horizontal ? (parent.height - height) / 2 : control.visualPosition * parent.height
            width: control.horizontal ? control.visualPosition * parent.width : 4
            height: control.horizontal ? 4 : (1 - control.visualPosition) * parent.height
            radius: 2
            color: control.ink
        }
    }
}
