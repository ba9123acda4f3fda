import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl

// A check box in the app's shape: a rounded square, outlined when clear,
// filled in the theme's primary colour with a check mark (or a bar, partly
// checked) when set.
T.CheckBox {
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
    readonly property bool set: control.checkState !== Qt.Unchecked

    indicator: Rectangle {
        implicitWidth: 18
        implicitHeight: 18
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 4
        color: !control.set ? "transparent"
                            : control.enabled ? control.palette.highlight
                                              : Qt.rgba(control.textColour.r, control.textColour.g, control.textColour.b, 0.38)
        border.width: control.set ? 0 : 2
        border.color: control.enabled ? control.palette.dark
                                      : Qt.rgba(control.textColour.r, control.textColour.g, control.textColour.b, 0.38)

        ColorImage {
            anchors.centerIn: parent
            visible: control.checkState === Qt.Checked
            color: control.palette.highlightedText
            source: "qrc:/qt-project.org/imports/QtQuick/Controls/Fusion/images/checkmark.png"
        }
        Rectangle {
            anchors.centerIn: parent
            visible: control.checkState === Qt.PartiallyChecked
            width: 10
            height: 2
            color: control.palette.highlightedText
        }
        // The state layer while hovered or pressed.
        Rectangle {
            anchors.centerIn: parent
            width: 34; height: 34; radius: 17
            color: control.palette.highlight
            opacity: !control.enabled ? 0 : control.down ? 0.16 : control.hovered ? 0.08 : 0
            z: -1
        }
        // The focus ring of a keyboard user: the accent inside a thin halo of the
        // opposite tone, so it shows on any background.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -4
            radius: 7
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
