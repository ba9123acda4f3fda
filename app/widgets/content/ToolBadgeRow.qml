import QtQuick
import Parvel.App

// A row of tool-step badges (pills with an icon and a label); a tap on one
// reports its message index.
Row {
    id: row

    property var badges: []
    property bool compact: false
    property color textColor: "black"

    signal badgeTapped(int index)

    spacing: 0

    Repeater {
        model: row.badges
        delegate: Item {
            id: badge
            required property var modelData
            readonly property color tone: modelData.tone === "primary" ? ThemeProvider.theme.primary
                                        : modelData.tone === "tertiary" ? ThemeProvider.theme.tertiary
                                        : row.textColor
            width: pill.width + 4
            height: pill.height

            Rectangle {
                id: pill
                x: 4
                width: pillRow.implicitWidth + (row.compact ? 14 : 16)
                height: pillRow.implicitHeight + (row.compact ? 6 : 8)
                radius: 12
                color: Qt.rgba(badge.tone.r, badge.tone.g, badge.tone.b, 0.15)

                Row {
                    id: pillRow
                    anchors.centerIn: parent
                    spacing: 4
                    AppIcon {
                        name: badge.modelData.icon
                        size: row.compact ? 12 : 14
                        color: Qt.rgba(badge.tone.r, badge.tone.g, badge.tone.b, 0.8)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: badge.modelData.label
                        font.pixelSize: row.compact ? ThemeProvider.theme.labelSmall - 1 : ThemeProvider.theme.labelSmall
                        font.weight: Font.Medium
                        color: Qt.rgba(badge.tone.r, badge.tone.g, badge.tone.b, 0.8)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: row.badgeTapped(badge.modelData.index)
                }
            }
        }
    }
}
