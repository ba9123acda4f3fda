import QtQuick
import Parvel.App

// One member of a group chat in the ask bar: a frosted pill with the member's
// picture (or initial) and name. A tap asks the member to reply, unless it is
// dimmed; a long press opens the editor even then. While the nudge shows, the
// chip pulses: it swells a little, its border turns toward the member's
// colour and it glows in it. The frost is a translucent fill over a static
// shadow, not a live blur: the bar sits over a list that moves while replies
// stream.
Item {
    id: chip
    // {id, name, initial, color (ARGB, optional), avatarSource, disabled, highlighted}
    required property var participant
    readonly property bool disabled: participant.disabled === true
    readonly property bool pulsing: participant.highlighted === true && !disabled
    signal tapped()
    signal longPressed()

    readonly property bool dark: ThemeProvider.theme.dark
    readonly property color accent: participant.color !== undefined
        ? Qt.rgba(((participant.color >> 16) & 255) / 255, ((participant.color >> 8) & 255) / 255,
                  (participant.color & 255) / 255, 1)
        : ThemeProvider.theme.primary
    readonly property color neutralBorder: dark ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.10)
    function mix(a, b, t) { return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t) }

    objectName: "groupChip_" + participant.id
    width: content.implicitWidth + 20
    height: 36
    opacity: disabled ? 0.45 : 1
    // The nudge's pulse, 0 to 1 and back in 1100 ms; back at rest (unscaled) once the nudge ends.
    property real pulse: 0
    scale: pulsing ? 1 + 0.045 * Math.sin(Math.PI * pulse) : 1
    SequentialAnimation on pulse {
        running: chip.pulsing && chip.visible
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 550 }
        NumberAnimation { from: 1; to: 0; duration: 550 }
        onRunningChanged: if (!running) chip.pulse = 0
    }

    // The glow of the pulse: layers in the member's colour, spread 0.5 + t and
    // blur 10 + 8t around the pill, at 0.18 + 0.28t in all.
    Item {
        id: glow
        objectName: "groupChipGlow"
        anchors.fill: pill
        visible: chip.pulsing
        readonly property real reach: 0.5 + chip.pulse + 10 + 8 * chip.pulse
        readonly property real strength: 0.18 + 0.28 * chip.pulse
        Repeater {
            model: 4
            Rectangle {
                required property int index
                readonly property real grow: glow.reach * (index + 1) / 4
                x: -grow; y: -grow
                width: glow.width + 2 * grow
                height: glow.height + 2 * grow
                radius: height / 2
                color: Qt.rgba(chip.accent.r, chip.accent.g, chip.accent.b, glow.strength / 4 * (1 - index * 0.18))
            }
        }
    }
    // A soft drop shadow in the dark theme.
    Repeater {
        model: chip.dark ? 3 : 0
        Rectangle {
            required property int index
            x: pill.x - index
            y: pill.y + 2 - index + 1
            width: pill.width + 2 * index
            height: pill.height + 2 * index
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.12 - index * 0.03)
        }
    }
    Rectangle {
        id: pill
        objectName: "groupChipPill"
        anchors.fill: parent
        radius: height / 2
        color: chip.dark ? Qt.rgba(ThemeProvider.theme.surfaceContainerHigh.r, ThemeProvider.theme.surfaceContainerHigh.g,
                                   ThemeProvider.theme.surfaceContainerHigh.b, 0.78)
                         : Qt.rgba(1, 1, 1, 0.82)
        border.width: chip.pulsing ? 1.4 : 0.8
        border.color: chip.pulsing ? chip.mix(chip.neutralBorder, chip.accent, 0.45 + 0.4 * chip.pulse) : chip.neutralBorder
        // The frost's sheen: lighter at the top.
        Rectangle {
            anchors.fill: parent
            anchors.margins: 1
            radius: height / 2
            gradient: Gradient {
                GradientStop { position: 0; color: chip.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(1, 1, 1, 0.5) }
                GradientStop { position: 1; color: "transparent" }
            }
        }
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        Item {
            width: 24; height: 24
            anchors.verticalCenter: parent.verticalCenter
            // The member's picture, else the first letter of the name.
            PersonaAvatar {
                id: picture
                objectName: "groupChipPicture"
                visible: showsImage
                radius: 12
                source: chip.participant.avatarSource || ""
            }
            Rectangle {
                visible: !picture.showsImage
                anchors.fill: parent
                radius: 12
                color: chip.accent
                Text {
                    anchors.centerIn: parent
                    text: chip.participant.initial
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.labelMedium
                    font.bold: true
                    color: "white"
                }
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.participant.name
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            font.weight: Font.DemiBold
            color: ThemeProvider.theme.onSurface
        }
    }
    // A long press opens the editor even on a dimmed chip.
    MouseArea {
        anchors.fill: parent
        onClicked: if (!chip.disabled) chip.tapped()
        onPressAndHold: chip.longPressed()
    }
    KeyTap {
        onActivated: if (!chip.disabled) chip.tapped()
    }
}
