import QtQuick
import QtQuick.Controls
import Parvel.App

// One saved server on the servers screen: icon, name with an "Active" chip, its
// address, and a menu with rename, edit (or the engine) and delete.
GlassSettingsCard {
    id: tile
    property var row: ({})
    signal activate()
    signal renameRequested()
    signal editRequested()
    signal deleteRequested()
    width: parent ? parent.width : 320
    Item {
        width: tile.width
        height: 68
        GlassSettingsIcon { x: 14; anchors.verticalCenter: parent.verticalCenter; icon: tile.row.icon ?? "dns" }
        Column {
            x: 70
            width: parent.width - 130
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Row {
                spacing: 8
                width: parent.width
                Text {
                    width: Math.min(implicitWidth, parent.width - (chip.visible ? chip.width + 8 : 0))
                    elide: Text.ElideRight
                    text: tile.row.title ?? ""
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium + 1
                    font.weight: Font.DemiBold
                }
                Rectangle {
                    id: chip
                    visible: tile.row.active ?? false
                    width: chipText.implicitWidth + 14
                    height: 20
                    radius: 10
                    color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.15)
                    Text { id: chipText; anchors.centerIn: parent; text: AppLocalizations.current.text("active"); color: ThemeProvider.theme.primary; font.pixelSize: ThemeProvider.theme.labelSmall; font.weight: Font.DemiBold }
                }
            }
            Text {
                width: parent.width
                elide: Text.ElideRight
                text: tile.row.subtitle ?? ""
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
            }
        }
        TapHandler { onTapped: if (!(tile.row.active ?? false)) tile.activate() }
        KeyTap { onActivated: if (!(tile.row.active ?? false)) tile.activate() }
        ToolButton {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "\u22EF"
            onClicked: menu.open()
            Menu {
                id: menu
                MenuItem { visible: tile.row.canRename ?? false; height: visible ? implicitHeight : 0; text: AppLocalizations.current.text("rename"); onTriggered: tile.renameRequested() }
                MenuItem { visible: (tile.row.editLabel ?? "").length > 0; height: visible ? implicitHeight : 0; text: tile.row.editLabel ?? ""; onTriggered: tile.editRequested() }
                MenuItem { visible: tile.row.canDelete ?? false; height: visible ? implicitHeight : 0; text: AppLocalizations.current.text("delete"); onTriggered: tile.deleteRequested() }
            }
        }
    }
}
