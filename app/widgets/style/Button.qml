import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl

// A plain button in the app's shape: a pill in the theme's colours (the
// palette the theme gives every control), tonal by default, filled when
// highlighted or checked, text alone when flat. Its own metrics (padding,
// spacing) are the desktop style's, so a button that draws its own background
// and content keeps its size; the room inside the pill is the content's.
T.Button {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 4
    spacing: 6

    icon.width: 16
    icon.height: 16

    readonly property bool filled: highlighted || checked

    // Disabled, the palette's button text is the theme's faded text.
    readonly property color foreground: !enabled ? palette.buttonText
                                                 : filled ? palette.highlightedText : palette.highlight

    // Space presses it (the template's own); Enter and Return do too.
    Keys.onPressed: function(event) {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) return
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) return
        event.accepted = true
        if (event.isAutoRepeat || !control.enabled) return
        if (control.checkable) {
            control.toggle()
            control.toggled()
        }
        control.clicked()
    }

    contentItem: IconLabel {
        leftPadding: 10
        rightPadding: 10
        topPadding: 3
        bottomPadding: 3
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display

        icon: control.icon
        text: control.text
        font: control.font
        color: control.foreground
    }

    background: Rectangle {
        readonly property color text: control.palette.active.buttonText

        implicitWidth: 64
        implicitHeight: 32
        radius: height / 2
        color: !control.enabled ? (control.flat ? "transparent" : Qt.rgba(text.r, text.g, text.b, 0.12))
                                : control.filled ? control.palette.highlight
                                                 : control.flat ? "transparent" : control.palette.button

        // The state layer: the text's colour over the pill while hovered or pressed.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.foreground
            opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered ? 0.08 : 0
        }
        // The focus ring of a keyboard user: the accent inside a thin halo of the
        // opposite tone, so it shows on any background.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -4
            radius: height / 2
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
}
