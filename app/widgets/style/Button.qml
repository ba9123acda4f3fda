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
        border.width: control.visualFocus ? 2 : 0
        border.color: control.palette.highlight

        // The state layer: the text's colour over the pill while hovered or pressed.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.foreground
            opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered ? 0.08 : 0
        }
    }
}
