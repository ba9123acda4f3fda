import QtQuick
import Parvel.App

// One choice of the set-up page: a header row (icon, title, subtitle, status,
// chevron or spinner) that toggles the card, and its content below when open.
Rectangle {
    id: card
    property string icon: ""
    property string title: ""
    property string subtitle: ""
    property string status: ""
    property color statusColor: tone.text
    property bool busy: false
    property bool expanded: false
    default property alias content: contentColumn.data
    property WizardTone tone: WizardTone {}
    signal toggled()

    implicitHeight: header.height + (expanded ? contentColumn.implicitHeight + 16 : 0) + 8
    height: implicitHeight
    clip: true
    radius: 20
    color: tone.fill
    border.width: 1
    border.color: tone.border
    Behavior on height { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }

    Item {
        id: header
        width: parent.width
        height: Math.max(76, textColumn.implicitHeight + 28)
        Rectangle {
            id: iconCircle
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 44; height: 44; radius: 22
            color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.16)
            AppIcon { anchors.centerIn: parent; name: card.icon; size: 22; color: ThemeProvider.theme.primary }
        }
        Column {
            id: textColumn
            anchors.left: iconCircle.right
            anchors.leftMargin: 14
            anchors.right: trailing.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                width: parent.width
                text: card.title
                wrapMode: Text.Wrap
                color: card.tone.text
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyLarge
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                text: card.subtitle
                wrapMode: Text.Wrap
                color: card.tone.muted
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
            }
            Text {
                width: parent.width
                visible: card.status.length > 0
                text: card.status
                wrapMode: Text.Wrap
                color: card.statusColor
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
                font.weight: Font.DemiBold
            }
        }
        Item {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 22; height: 22
            WizardSpinner { anchors.centerIn: parent; visible: card.busy; size: 16; color: card.tone.muted }
            AppIcon {
                anchors.centerIn: parent
                visible: !card.busy
                name: "expand_more"
                size: 22
                color: card.tone.muted
                rotation: card.expanded ? 180 : 0
                Behavior on rotation { NumberAnimation { duration: 200 } }
            }
        }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: card.toggled() }
        // The card clips: its ring lies just inside its edge.
        KeyTap { radius: card.radius; spread: -3; onActivated: card.toggled() }
    }
    Column {
        id: contentColumn
        visible: card.expanded
        y: header.height
        x: 14
        width: parent.width - 28
        spacing: 10
    }
}
