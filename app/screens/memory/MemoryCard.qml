import QtQuick
import Parvel.App

// One stored memory: category, age and visibility badges over the full text;
// a tap edits (or selects), a long press starts selecting.
Rectangle {
    id: card
    required property string memoryId
    required property string content
    required property string category
    required property string categoryLabel
    required property string categoryIcon
    required property string categoryColor
    required property string scope
    required property string personaId
    required property string age
    required property string visibilityText
    required property string visibilityIcon
    required property string visibilityColor
    required property bool orphaned
    required property bool selected
    property bool selectionMode: false
    property var colorOf: function(key) { return ThemeProvider.theme.primary }
    signal tapped()
    signal longPressed()
    signal deleteRequested()
    signal visibilityTapped()

    readonly property color primary: ThemeProvider.theme.primary
    readonly property color base: ThemeProvider.theme.onSurface
    readonly property color catColor: colorOf(categoryColor)
    readonly property color visColor: colorOf(visibilityColor)

    objectName: "memoryCard"
    implicitHeight: body.implicitHeight + 28
    height: implicitHeight
    radius: 20
    color: selected ? Qt.rgba(primary.r, primary.g, primary.b, ThemeProvider.theme.dark ? 0.18 : 0.10)
                    : Qt.rgba(base.r, base.g, base.b, 0.04)
    border.width: selected ? 1.4 : 1.0
    border.color: selected ? primary : Qt.rgba(base.r, base.g, base.b, 0.10)

    TapHandler {
        onTapped: card.tapped()
        onLongPressed: card.longPressed()
    }
    KeyTap {
        onActivated: card.tapped()
    }

    AppIcon {
        id: mark
        visible: card.selectionMode
        x: 14
        y: 16
        name: card.selected ? "check_circle" : "radio_button_unchecked"
        size: 22
        color: card.selected ? card.primary : Qt.rgba(card.base.r, card.base.g, card.base.b, 0.5)
    }
    Column {
        id: body
        x: mark.visible ? 46 : 16
        y: 14
        width: card.width - x - (remove.visible ? 60 : 16)
        spacing: 8
        Flow {
            width: parent.width
            spacing: 8
            Rectangle {
                height: 24
                width: catRow.implicitWidth + 16
                radius: 12
                color: Qt.rgba(card.catColor.r, card.catColor.g, card.catColor.b, 0.14)
                Row {
                    id: catRow
                    anchors.centerIn: parent
                    spacing: 4
                    AppIcon { name: card.categoryIcon; size: 14; color: card.catColor; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: card.categoryLabel
                        color: card.catColor
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.labelMedium
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
            Text {
                height: 24
                verticalAlignment: Text.AlignVCenter
                text: card.age
                color: Qt.rgba(card.base.r, card.base.g, card.base.b, 0.6)
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.labelSmall
            }
            Rectangle {
                objectName: "memoryVisibilityBadge"
                height: 24
                width: visRow.implicitWidth + 16
                radius: 12
                color: Qt.rgba(card.visColor.r, card.visColor.g, card.visColor.b, 0.10)
                border.color: card.orphaned ? Qt.rgba(card.visColor.r, card.visColor.g, card.visColor.b, 0.5) : "transparent"
                Row {
                    id: visRow
                    anchors.centerIn: parent
                    spacing: 4
                    AppIcon { name: card.visibilityIcon; size: 14; color: card.visColor; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: card.visibilityText
                        color: card.visColor
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.labelMedium
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TapHandler { onTapped: card.visibilityTapped() }
                KeyTap { onActivated: card.visibilityTapped() }
            }
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: card.content
            textFormat: Text.PlainText
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyLarge
        }
    }
    GlassCircleIconButton {
        id: remove
        objectName: "memoryDeleteButton"
        visible: !card.selectionMode
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        diameter: 44
        icon: "delete_outline"
        iconColor: ThemeProvider.theme.error
        tooltip: AppLocalizations.current.text("delete")
        onClicked: card.deleteRequested()
    }
}
