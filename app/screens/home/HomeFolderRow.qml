import QtQuick
import QtQuick.Controls
import Parvel.App

// One folder of the folders view: cover or colour square, name, count, and a
// menu. The whole row can be dragged to reorder; the drop reports where it ended.
Item {
    id: row
    required property int index
    required property string folderId
    required property string name
    required property string fill
    required property string imageUrl
    required property string colorText
    required property int count
    required property bool isOpen
    required property bool darkIcon
    signal tapped()
    signal editRequested()
    signal deleteRequested()
    signal dropped(int fromIndex, real toY)

    readonly property color tint: fill.length > 0 ? fill : ThemeProvider.theme.primaryContainer
    implicitHeight: 68

    Rectangle {
        id: card
        width: row.width
        height: row.height
        radius: 14
        color: row.isOpen ? Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.18)
                          : (tap.containsMouse ? Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.08) : "transparent")
        border.width: row.isOpen ? 1 : 0
        border.color: Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.45)
        z: tap.drag.active ? 10 : 0
        opacity: tap.drag.active ? 0.9 : 1

        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 10
            spacing: 14
            Rectangle {
                width: 44; height: 44; radius: 12
                color: row.tint
                clip: true
                Image {
                    anchors.fill: parent
                    visible: row.imageUrl.length > 0
                    source: row.imageUrl
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    sourceSize.width: 88
                    sourceSize.height: 88
                }
                AppIcon {
                    anchors.centerIn: parent
                    visible: row.imageUrl.length === 0
                    name: "folder"
                    size: 24
                    color: row.darkIcon ? Qt.rgba(0, 0, 0, 0.87) : "white"
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - 44 - 14 - 10 - 90
                Text {
                    width: parent.width
                    text: row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyLarge
                    font.weight: Font.Bold
                    color: ThemeProvider.theme.onSurface
                }
                Text {
                    text: row.count + " conversation" + (row.count === 1 ? "" : "s")
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: ThemeProvider.theme.onSurfaceVariant
                }
            }
        }
        MouseArea {
            id: tap
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: drag.active ? Qt.ClosedHandCursor : Qt.PointingHandCursor
            drag.target: card
            drag.axis: Drag.YAxis
            onClicked: row.tapped()
            onReleased: {
                if (card.y !== 0) {
                    const dropY = row.y + card.y + card.height / 2
                    card.y = 0
                    row.dropped(row.index, dropY)
                }
            }
        }
        KeyTap {
            onActivated: row.tapped()
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            AppIcon { name: "drag_handle"; size: 20; color: ThemeProvider.theme.onSurfaceVariant; anchors.verticalCenter: parent.verticalCenter }
            GlassPopupMenuButton {
                anchors.verticalCenter: parent.verticalCenter
                alignRight: true
                menuWidth: 160
                items: [
                    { value: "edit", label: "Edit", icon: "edit" },
                    { value: "delete", label: "Delete", icon: "delete", destructive: true }
                ]
                onSelected: function(value) { if (value === "edit") row.editRequested(); else row.deleteRequested() }
                trigger: AppIcon { name: "more_vert"; size: 22; color: ThemeProvider.theme.onSurfaceVariant }
            }
        }
    }
}
