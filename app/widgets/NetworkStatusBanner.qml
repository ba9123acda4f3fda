import QtQuick
import Parvel.App

// The glass pill for the two network problems: offline, or mobile data away
// from the Wi-Fi the server is on. Dismissed once, it stays hidden for the run.
Item {
    id: banner
    // "offline", "needsWifi" or "" (nothing to show).
    property string issueKind: ""
    property string serverName: ""
    property string serverAddress: ""
    property bool fromChat: true
    property bool hasRemoteUrl: false
    signal switchProvider()
    signal useRemoteAccess()
    signal dismissed()

    readonly property bool dark: ThemeProvider.theme.dark
    readonly property color fg: dark ? Qt.rgba(1, 1, 1, 0.92) : Qt.rgba(0x0B / 255, 0x0E / 255, 0x14 / 255, 0.88)
    readonly property bool applies: (issueKind === "offline" || issueKind === "needsWifi") && !NetworkStatusService.bannerDismissed
    readonly property string name: serverName.length > 0 ? serverName : "LM Studio"

    implicitWidth: 400
    implicitHeight: applies ? pill.height + 10 : 0
    clip: true
    Behavior on implicitHeight { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }

    Item {
        id: pill
        visible: banner.applies
        x: 12; y: 4
        width: banner.width - 24
        height: content.implicitHeight + 16
        GlassBlur { anchors.fill: parent; radius: 18; strength: 30 }
        Rectangle {
            anchors.fill: parent
            radius: 18
            border.width: 0.8
            border.color: Qt.rgba(1, 1, 1, banner.dark ? 0.22 : 0.60)
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, banner.dark ? 0.12 : 0.42) }
                GradientStop { position: 1; color: Qt.rgba(1, 1, 1, banner.dark ? 0.05 : 0.20) }
            }
        }
        Column {
            id: content
            x: 12; y: 8
            width: parent.width - 16
            spacing: 6
            Item {
                width: parent.width
                height: Math.max(30, titleText.implicitHeight)
                AppIcon {
                    id: kindIcon
                    anchors.verticalCenter: parent.verticalCenter
                    name: banner.issueKind === "offline" ? "cloud_off" : "wifi_off"
                    size: 18
                    color: banner.fg
                }
                Text {
                    id: titleText
                    anchors.left: kindIcon.right
                    anchors.leftMargin: 8
                    anchors.right: close.left
                    anchors.verticalCenter: parent.verticalCenter
                    wrapMode: Text.Wrap
                    // The server's name and address are the user's own text.
                    textFormat: Text.PlainText
                    text: banner.issueKind === "offline" ? (AppLocalizations.texts.networkOfflineTitle ?? "")
                          : (AppLocalizations.texts, AppLocalizations.current.format("networkNeedsWifiTitle", { serverName: banner.name }))
                    color: banner.fg
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall + 1
                    font.weight: Font.DemiBold
                    lineHeight: 1.25
                }
                Item {
                    id: close
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 30; height: 30
                    AppIcon { anchors.centerIn: parent; name: "close"; size: 16; color: banner.fg }
                    MouseArea {
                        objectName: "networkPillClose"
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: { NetworkStatusService.dismissBanner(); banner.dismissed(); }
                    }
                }
            }
            Text {
                visible: banner.fromChat
                x: 26
                width: parent.width - 38
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: banner.issueKind === "offline" ? (AppLocalizations.texts.networkOfflineBody ?? "")
                      : (AppLocalizations.texts, AppLocalizations.current.format("networkNeedsWifiBody", { serverName: banner.name,
                                                 serverAddress: banner.serverAddress.length > 0 ? banner.serverAddress : "—" }))
                color: Qt.rgba(banner.fg.r, banner.fg.g, banner.fg.b, 0.78)
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                lineHeight: 1.3
            }
            Flow {
                visible: banner.issueKind === "needsWifi"
                width: parent.width - 8
                spacing: 8
                NetworkActionChip {
                    icon: "public"
                    foreground: banner.fg
                    label: banner.hasRemoteUrl ? (AppLocalizations.texts.networkUseRemoteAccess ?? "") : (AppLocalizations.texts.remoteAccess ?? "")
                    onClicked: banner.useRemoteAccess()
                }
                NetworkActionChip {
                    icon: "swap_horiz"
                    foreground: banner.fg
                    label: AppLocalizations.texts.networkSwitchProvider ?? ""
                    onClicked: banner.switchProvider()
                }
            }
        }
    }
}
