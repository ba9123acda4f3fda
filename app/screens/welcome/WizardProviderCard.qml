import QtQuick
import Parvel.App

// One server kind in the connect card: icon, name, badge or spinner, its state
// and, once connected, how many models it lists.
Rectangle {
    id: card
    property var entry: ({})
    property WizardTone tone: WizardTone {}
    signal activated()
    readonly property bool connected: entry.connected === true

    implicitHeight: 64
    radius: 16
    color: hover.hovered ? tone.strongFill : tone.fill
    border.width: 1
    border.color: tone.border

    Rectangle {
        id: iconCircle
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 42; height: 42; radius: 21
        color: Qt.rgba(ThemeProvider.theme.secondary.r, ThemeProvider.theme.secondary.g, ThemeProvider.theme.secondary.b, 0.16)
        AppIcon { anchors.centerIn: parent; name: card.entry.icon ?? "dns"; size: 20; color: ThemeProvider.theme.secondary }
    }
    Column {
        anchors.left: iconCircle.right
        anchors.leftMargin: 12
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Row {
            spacing: 8
            Text {
                text: card.entry.title ?? ""
                color: card.tone.text
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium + 1
                font.weight: Font.DemiBold
            }
            WizardStatusBadge {
                visible: (card.entry.badge ?? "").length > 0
                text: card.entry.badge ?? ""
                warning: true
                anchors.verticalCenter: parent.verticalCenter
            }
            WizardSpinner {
                visible: (card.entry.badge ?? "").length === 0 && card.entry.scanning === true
                size: 12
                color: card.tone.muted
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text {
            width: parent.width
            elide: Text.ElideRight
            text: card.entry.subtitle ?? ""
            color: card.connected ? card.tone.green : card.tone.muted
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
        }
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        WizardStatusBadge {
            visible: card.connected && (card.entry.modelsFound ?? "").length > 0
            text: card.entry.modelsFound ?? ""
            anchors.verticalCenter: parent.verticalCenter
        }
        AppIcon {
            name: card.connected ? "check_circle" : "arrow_forward"
            size: 20
            color: card.connected ? card.tone.green : card.tone.muted
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: card.activated() }
    KeyTap { radius: card.radius; onActivated: card.activated() }
}
