import QtQuick
import QtQuick.Templates as T

// A switch in the app's shape: a rounded track with a round thumb, filled in
// the theme's primary colour when on, an outlined track with a smaller thumb
// when off. The thumb slides when the value changes, only then.
T.Switch {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    padding: 6

    // Space toggles it (the template's own); Enter and Return do too.
    Keys.onPressed: function(event) {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter) return
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) return
        event.accepted = true
        if (event.isAutoRepeat || !control.enabled) return
        control.toggle()
        control.toggled()
        control.clicked()
    }
    spacing: 8

    readonly property color textColour: control.palette.buttonText

    indicator: Rectangle {
        implicitWidth: 40
        implicitHeight: 24
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: !control.enabled ? Qt.rgba(control.textColour.r, control.textColour.g, control.textColour.b,
                                          control.checked ? 0.12 : 0.04)
                                : control.checked ? control.palette.highlight
                                                  : Qt.rgba(control.textColour.r, control.textColour.g,
                                                            control.textColour.b, 0.06)
        border.width: control.checked ? 0 : 1.5
        border.color: control.enabled ? control.palette.dark
                                      : Qt.rgba(control.textColour.r, control.textColour.g, control.textColour.b, 0.12)

        Rectangle {
            property real size: control.checked || control.down ? 18 : 12
            width: size
            height: size
            radius: size / 2
            y: (parent.height - height) / 2
            x: control.checked ? parent.width - width - (parent.height - height) / 2 : (parent.height - height) / 2
            color: !control.enabled ? Qt.rgba(control.textColour.r, control.textColour.g, control.textColour.b, 0.38)
                                    : control.checked ? control.palette.highlightedText : control.palette.dark
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
            Behavior on size { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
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

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.palette.windowText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
