import QtQuick
import QtQuick.Controls
import Parvel.App

// The pairing QR code, in one of three forms: sharing off, not yet reachable,
// and reachable with the code, the link and "New session".
GlassSettingsCard {
    id: panel
    property DesktopHostScreenModel model: null
    readonly property string mode: model ? model.qrMode : "off"
    padding: 20

    Column {
        id: offForm
        objectName: "hostQrOff"
        visible: panel.mode === "off"
        width: parent.width
        spacing: 12
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "qr_code_2"
            size: 96
            color: ThemeProvider.theme.onSurfaceVariant
            opacity: 0.3
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Turn on “Connect with phone” to reveal the QR code."
            wrapMode: Text.Wrap
            color: ThemeProvider.theme.onSurfaceVariant
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
        }
    }

    Column {
        objectName: "hostQrConnecting"
        visible: panel.mode === "connecting"
        width: parent.width
        spacing: 10
        BusyIndicator {
            objectName: "hostQrSpinner"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: panel.model ? panel.model.qrBusy : false
            running: parent.visible && visible
            width: 28; height: 28
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: panel.model ? panel.model.qrConnectingTitle : ""
            wrapMode: Text.Wrap
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "The QR appears once this computer is reachable. Scanning earlier will time out on the phone."
            wrapMode: Text.Wrap
            color: ThemeProvider.theme.onSurfaceVariant
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
        }
        ChatButton {
            kind: "tonal"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Reconnect"
            onClicked: if (panel.model) panel.model.reconnect()
        }
    }

    Column {
        objectName: "hostQrReady"
        visible: panel.mode === "ready"
        width: parent.width
        spacing: 12
        DesktopHostSectionTitle {
            width: parent.width
            title: "Scan from the phone app"
            hint: panel.model ? panel.model.qrHint : ""
        }
        Row {
            id: lanRow
            objectName: "hostLanLine"
            width: parent.width
            spacing: 8
            readonly property bool active: panel.model ? panel.model.lanActive : false
            AppIcon {
                id: wifi
                name: lanRow.active ? "wifi" : "wifi_off"
                size: 18
                color: lanRow.active ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurfaceVariant
            }
            Text {
                width: parent.width - wifi.width - 8
                text: panel.model ? panel.model.lanLine : ""
                wrapMode: Text.Wrap
                color: lanRow.active ? ThemeProvider.theme.onSurface : ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                HoverHandler { id: lanHover }
                ToolTip.visible: lanHover.hovered
                ToolTip.text: panel.model ? panel.model.lanTooltip : ""
            }
        }
        Rectangle {
            id: plate
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, 260)
            height: width
            radius: 16
            color: "white"
            QrCodeItem {
                objectName: "hostQrCode"
                anchors.fill: parent
                anchors.margins: 4
                text: panel.mode === "ready" && panel.model ? panel.model.qrPayload : ""
            }
        }
        Rectangle {
            objectName: "hostLinkLine"
            width: parent.width
            height: 36
            radius: 10
            color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                           ThemeProvider.theme.onSurface.b, linkTap.pressed ? 0.1 : 0.05)
            Text {
                x: 12
                width: parent.width - 48
                anchors.verticalCenter: parent.verticalCenter
                text: panel.model ? panel.model.phoneUrl : ""
                elide: Text.ElideRight
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
            }
            AppIcon {
                x: parent.width - width - 10
                anchors.verticalCenter: parent.verticalCenter
                name: "content_copy"
                size: 18
                color: ThemeProvider.theme.onSurfaceVariant
            }
            MouseArea {
                id: linkTap
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    if (!panel.model) return
                    const message = panel.model.copyPairingLink()
                    if (message.length > 0) GlassToast.showFor("content_copy", message, 4000)
                }
            }
            KeyTap {
                onActivated: {
                    if (!panel.model) return
                    const message = panel.model.copyPairingLink()
                    if (message.length > 0) GlassToast.showFor("content_copy", message, 4000)
                }
            }
        }
        ChatButton {
            kind: "tonal"
            objectName: "hostNewSession"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "New session"
            onClicked: if (panel.model) panel.model.newSession()
        }
    }
}
