import QtQuick
import Parvel.App

// Draws the process-wide toast (GlassToast) at the top of the root.
Item {
    id: host
    anchors.fill: parent
    property real topInset: 0
    readonly property bool dark: ThemeProvider.theme.dark

    Component.onCompleted: GlassToast.hasOverlay = true
    Component.onDestruction: GlassToast.hasOverlay = false

    Item {
        id: toast
        visible: GlassToast.visible
        width: Math.min(380, host.width - 32)
        height: row.implicitHeight + 24
        x: (host.width - width) / 2
        y: GlassToast.topOffset(host.width, host.topInset) + slide
        property real slide: 0
        opacity: 0

        Connections {
            target: GlassToast
            function onSerialChanged() { enter.restart() }
        }
        ParallelAnimation {
            id: enter
            NumberAnimation { target: toast; property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic }
            NumberAnimation { target: toast; property: "slide"; from: -10; to: 0; duration: 220; easing.type: Easing.OutCubic }
        }

        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 6
            radius: 18
            color: "black"
            opacity: host.dark ? 0.22 : 0.08
        }
        GlassBlur { anchors.fill: parent; radius: 18; strength: 28 }
        Rectangle {
            anchors.fill: parent
            radius: 18
            border.width: 1
            border.color: host.dark ? Qt.rgba(1, 1, 1, 0.22) : Qt.rgba(1, 1, 1, 0.70)
            gradient: Gradient {
                GradientStop { position: 0; color: host.dark ? Qt.rgba(0x1A / 255, 0x14 / 255, 0x28 / 255, 0.88) : Qt.rgba(1, 1, 1, 0.92) }
                GradientStop { position: 1; color: host.dark ? Qt.rgba(0x12 / 255, 0x0E / 255, 0x1C / 255, 0.82) : Qt.rgba(1, 1, 1, 0.82) }
            }
        }
        Row {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            x: 14
            width: parent.width - 28
            spacing: 12
            Rectangle {
                width: 32; height: 32; radius: 16
                readonly property color accent: GlassToast.accent.valid ? GlassToast.accent : ThemeProvider.theme.primary
                color: Qt.rgba(accent.r, accent.g, accent.b, 0.18)
                AppIcon { anchors.centerIn: parent; name: GlassToast.icon; size: 18; color: parent.accent }
            }
            Text {
                width: parent.width - 44
                anchors.verticalCenter: parent.verticalCenter
                text: GlassToast.message
                wrapMode: Text.Wrap
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                font.weight: Font.DemiBold
                color: host.dark ? Qt.rgba(1, 1, 1, 0.95) : ThemeProvider.theme.onSurface
            }
        }
    }
}
