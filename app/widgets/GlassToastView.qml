import QtQuick
import QtQuick.Controls
import Parvel.App

// Draws the process-wide toast (GlassToast) at the top of the window: inside
// the desktop shell's title strip (a slimmer toast), else below the top inset.
// The toast is a popup of its own, the topmost of the window's overlay, so the
// popups and pages drawn there never hide it. Taps pass through it, but for
// an error's close button.
Item {
    id: host
    anchors.fill: parent
    property real topInset: 0
    readonly property bool dark: ThemeProvider.theme.dark

    Component.onCompleted: GlassToast.hasOverlay = true
    Component.onDestruction: GlassToast.hasOverlay = false

    Popup {
        id: layer
        // In the title strip the toast is slimmer, so that one line fits in it.
        readonly property real padV: GlassToast.titleBarHeight > 0 ? 6 : 12
        z: 1000000
        visible: GlassToast.visible
        // A disabled popup takes no press: what lies under the toast gets it.
        enabled: GlassToast.isError
        modal: false
        dim: false
        focus: false
        closePolicy: Popup.NoAutoClose
        padding: 0
        background: null
        width: Math.min(380, host.width - 32)
        height: row.implicitHeight + 2 * padV
        x: (host.width - width) / 2
        y: GlassToast.placementY(host.width, host.topInset, height) + toast.slide

        contentItem: Item {
            id: toast
            objectName: "glassToast"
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
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property color accent: GlassToast.accent.valid ? GlassToast.accent
                                                    : GlassToast.isError ? ThemeProvider.theme.error : ThemeProvider.theme.primary
                    color: Qt.rgba(accent.r, accent.g, accent.b, 0.18)
                    AppIcon { anchors.centerIn: parent; name: GlassToast.icon; size: 18; color: parent.accent }
                }
                Text {
                    objectName: "glassToastText"
                    width: parent.width - 44 - (close.visible ? close.width + 12 : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    text: GlassToast.message
                    wrapMode: Text.Wrap
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                    font.weight: Font.DemiBold
                    color: host.dark ? Qt.rgba(1, 1, 1, 0.95) : ThemeProvider.theme.onSurface
                }
                // Errors stay a while; the user can put one away sooner.
                Item {
                    id: close
                    objectName: "glassToastClose"
                    visible: GlassToast.isError
                    width: 28; height: 28
                    anchors.verticalCenter: parent.verticalCenter
                    AppIcon {
                        anchors.centerIn: parent
                        name: "close"
                        size: 18
                        color: host.dark ? Qt.rgba(1, 1, 1, 0.8) : ThemeProvider.theme.onSurfaceVariant
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: AppLocalizations.texts.close ?? ""
                    TapHandler { onTapped: GlassToast.dismiss() }
                    KeyTap { onActivated: GlassToast.dismiss() }
                }
            }
        }
    }
}
