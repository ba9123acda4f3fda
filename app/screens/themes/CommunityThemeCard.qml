import QtQuick
import Parvel.App

// One gallery theme: its gradient (else its seed colour), name, author,
// description, download count, and Get or Installed.
Rectangle {
    id: card
    required property var theme
    signal getRequested()
    readonly property bool installed: theme.installed === true
    objectName: "communityCard_" + (theme.id ?? "")
    implicitHeight: strip.height + info.implicitHeight + 24
    radius: 16
    color: ThemeProvider.theme.cardColor
    border.width: 1
    border.color: Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g, ThemeProvider.theme.outlineVariant.b, 0.6)

    ThemeColorStrip {
        id: strip
        x: 1; y: 1
        width: parent.width - 2
        gradientColors: card.theme.gradient ?? []
        swatches: [card.theme.seed]
    }
    Item {
        id: info
        x: 16
        y: strip.y + strip.height + 12
        width: parent.width - 28
        implicitHeight: Math.max(texts.implicitHeight, action.height)
        Column {
            id: texts
            width: parent.width - action.width - 12
            spacing: 2
            Text {
                width: parent.width
                text: card.theme.name ?? ""
                elide: Text.ElideRight
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleMedium
                font.weight: Font.DemiBold
                color: ThemeProvider.theme.onSurface
            }
            Text {
                width: parent.width
                text: card.theme.author ?? ""
                elide: Text.ElideRight
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.5)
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
            Row {
                objectName: "communityDownloads"
                visible: (card.theme.downloadCount ?? 0) > 0
                spacing: 4
                readonly property color faint: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.4)
                AppIcon { name: "download"; size: 14; color: parent.faint; anchors.verticalCenter: parent.verticalCenter }
                Text { text: String(card.theme.downloadCount ?? 0); font.pixelSize: ThemeProvider.theme.labelMedium; color: parent.faint; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        Item {
            id: action
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: card.installed ? installedChip.width : getButton.width
            height: card.installed ? installedChip.height : getButton.height
            Rectangle {
                id: installedChip
                objectName: "communityInstalled"
                visible: card.installed
                width: chipRow.implicitWidth + 16
                height: 30
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: ThemeProvider.theme.outlineVariant
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 4
                    AppIcon { name: "check"; size: 16; color: ThemeProvider.theme.primary; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: AppLocalizations.current.text("installedLabel"); font.pixelSize: ThemeProvider.theme.labelMedium; color: ThemeProvider.theme.onSurface; anchors.verticalCenter: parent.verticalCenter }
                }
            }
            ChatButton {
                id: getButton
                objectName: "communityGet"
                visible: !card.installed
                kind: "tonal"
                icon: "download"
                text: AppLocalizations.current.text("getLabel")
                onClicked: card.getRequested()
            }
        }
    }
}
