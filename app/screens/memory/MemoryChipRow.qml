import QtQuick
import Parvel.App

// One scrolling row of filter pills: {key, label, icon, colorKey, current}.
Flickable {
    id: row
    property var chips: []
    property var colorOf: function(key) { return ThemeProvider.theme.primary }
    signal picked(string key)

    height: 36
    contentWidth: pills.implicitWidth
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Row {
        id: pills
        spacing: 8
        Repeater {
            model: row.chips
            Rectangle {
                required property var modelData
                readonly property color accent: row.colorOf(modelData.colorKey)
                readonly property color base: ThemeProvider.theme.onSurface
                objectName: "memoryChip_" + modelData.key
                height: 34
                width: chipRow.implicitWidth + 24
                radius: 17
                color: modelData.current ? Qt.rgba(accent.r, accent.g, accent.b, 0.16) : "transparent"
                border.color: modelData.current ? Qt.rgba(accent.r, accent.g, accent.b, 0.55)
                                                : Qt.rgba(base.r, base.g, base.b, 0.16)
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    AppIcon {
                        visible: modelData.icon.length > 0
                        anchors.verticalCenter: parent.verticalCenter
                        name: modelData.icon
                        size: 16
                        color: parent.parent.accent
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label
                        color: modelData.current ? parent.parent.accent : ThemeProvider.theme.onSurface
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.labelLarge
                    }
                }
                TapHandler { onTapped: row.picked(modelData.key) }
                KeyTap { onActivated: row.picked(modelData.key) }
            }
        }
    }
}
