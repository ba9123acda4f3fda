import QtQuick
import QtQuick.Controls
import Parvel.App

// One theme of My Themes: colour strip, name with badges, description, and
// edit, share and delete for the user's own themes.
Rectangle {
    id: card
    required property var theme
    signal tapped()
    signal editRequested()
    signal uploadRequested()
    signal deleteRequested()

    readonly property bool selected: theme.selected === true
    readonly property bool builtIn: theme.builtIn === true
    objectName: "themeCard_" + (theme.id ?? "")
    implicitHeight: strip.height + info.implicitHeight + 24
    radius: 16
    color: ThemeProvider.theme.cardColor
    border.width: selected ? 2 : 1
    border.color: selected ? ThemeProvider.theme.primary
                           : Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g, ThemeProvider.theme.outlineVariant.b, 0.6)

    // The whole card selects, except the action buttons at the end.
    Item {
        width: parent.width - (actions.visible ? actions.width + 16 : 0)
        height: parent.height
        TapHandler { onTapped: card.tapped() }
        KeyTap { onActivated: card.tapped() }
    }

    ThemeColorStrip {
        id: strip
        x: card.border.width
        y: card.border.width
        width: parent.width - 2 * card.border.width
        gradientColors: card.theme.gradient ?? []
        swatches: card.theme.swatches ?? []
    }
    Item {
        id: info
        x: 16
        y: strip.y + strip.height + 12
        width: parent.width - 24
        implicitHeight: Math.max(texts.implicitHeight, actions.height)
        Column {
            id: texts
            width: parent.width - actions.width - 8
            spacing: 2
            Row {
                spacing: 8
                width: parent.width
                Text {
                    id: nameText
                    text: card.theme.name ?? ""
                    width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 8 : 0) - (mark.visible ? 28 : 0))
                    elide: Text.ElideRight
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleMedium
                    font.weight: Font.DemiBold
                    color: ThemeProvider.theme.onSurface
                    anchors.verticalCenter: parent.verticalCenter
                }
                Rectangle {
                    id: badge
                    visible: card.builtIn
                    width: badgeText.implicitWidth + 12
                    height: badgeText.implicitHeight + 4
                    radius: 6
                    color: ThemeProvider.theme.primaryContainer
                    anchors.verticalCenter: parent.verticalCenter
                    Text { id: badgeText; anchors.centerIn: parent; text: "Built-in"; font.pixelSize: ThemeProvider.theme.labelSmall - 1; color: ThemeProvider.theme.onPrimaryContainer }
                }
                AppIcon {
                    id: mark
                    objectName: "themeSelectedMark"
                    visible: card.selected
                    name: "check_circle"
                    size: 20
                    color: ThemeProvider.theme.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Text {
                width: parent.width
                text: card.theme.description ?? ""
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.6)
            }
        }
        Row {
            id: actions
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: !card.builtIn
            BubbleAction { objectName: "themeEdit"; icon: "edit"; label: "Edit"; tint: ThemeProvider.theme.primary; size: 20; onActivated: card.editRequested() }
            BubbleAction {
                objectName: "themeUpload"
                visible: card.theme.canUpload === true
                icon: "upload"
                label: AppLocalizations.current.text("uploadToCommunity")
                tint: ThemeProvider.theme.tertiary
                size: 20
                onActivated: card.uploadRequested()
            }
            BubbleAction { objectName: "themeDelete"; icon: "delete_outline"; label: AppLocalizations.current.text("delete"); tint: ThemeProvider.theme.error; size: 20; onActivated: card.deleteRequested() }
        }
    }
}
