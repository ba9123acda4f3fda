import QtQuick
import QtQuick.Templates as T

// A range slider in the app's shape: a thin rounded track, the range between
// the two round handles in the theme's primary colour.
T.RangeSlider {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            first.implicitHandleWidth + leftPadding + rightPadding,
                            second.implicitHandleWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             first.implicitHandleHeight + topPadding + bottomPadding,
                             second.implicitHandleHeight + topPadding + bottomPadding)

    padding: 6

    readonly property color ink: control.enabled ? control.palette.highlight : control.palette.mid

    component Handle: Rectangle {
        required property bool pressedNow
        required property bool hoveredNow
        required property bool focusNow
        implicitWidth: 18
        implicitHeight: 18
        radius: width / 2
        color: control.ink
        Rectangle {
            anchors.centerIn: parent
            width: 34; height: 34; radius: 17
            color: control.ink
            opacity: !control.enabled ? 0 : parent.pressedNow ? 0.16 : parent.hoveredNow ? 0.08 : 0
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
            visible: parent.focusNow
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

    first.handle: Handle {
        pressedNow: control.first.pressed
        hoveredNow: control.first.hovered
        focusNow: activeFocus && control.visualFocus
        x: control.leftPadding + (control.horizontal ? control.first.visualPosition * (control.availableWidth - width)
                                                     : (control.availableWidth - width) / 2)
        y: control.topPadding + (control.horizontal ? (control.availableHeight - height) / 2
                                                    : control.first.visualPosition * (control.availableHeight - height))
    }

    second.handle: Handle {
        pressedNow: control.second.pressed
        hoveredNow: control.second.hovered
        focusNow: activeFocus && control.visualFocus
        x: control.leftPadding + (control.horizontal ? control.second.visualPosition * (control.availableWidth - width)
                                                     : (control.availableWidth - width) / 2)
        y: control.topPadding + (control.horizontal ? (control.availableHeight - height) / 2
                                                    : control.second.visualPosition * (control.availableHeight - height))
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
            readonly property real from: Math.min(control.first.visualPosition, control.second.visualPosition)
            readonly property real to: Math.max(control.first.visualPosition, control.second.visualPosition)
            x: control.horizontal ? from * parent.width : (parent.width - width) / 2
            y: control.horizontal ? (parent.height - height) / 2 : from * parent.height
            width: control.horizontal ? (to - from) * parent.width : 4
            height: control.horizontal ? 4 : (to - from) * parent.height
            radius: 2
            color: control.ink
        }
    }
}
