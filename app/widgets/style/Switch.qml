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
        // The focus ring of a keyboard user.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: control.palette.highlight
            visible: control.visualFocus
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
