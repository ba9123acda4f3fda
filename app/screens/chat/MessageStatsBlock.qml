import QtQuick
import Parvel.App

// "Performance Stats" of a reply: its statistic chips in a faint box, and under
// it the model's and the runtime's chips.
Column {
    id: block
    property var statChips: []
    property var infoChips: []
    property color tint: ThemeProvider.theme.onSurface
    // The width the chips ask for on one line (the bubble sizes to it).
    readonly property real naturalWidth: Math.max(header.implicitWidth + 16, rowWidth(statFlow) + 16, rowWidth(infoFlow))
    readonly property bool hasContent: statChips.length > 0 || infoChips.length > 0

    function rowWidth(flow) {
        let w = 0
        for (let i = 0; i < flow.children.length; ++i)
            if (flow.children[i].visible) w += flow.children[i].implicitWidth + flow.spacing
        return Math.max(0, w - flow.spacing)
    }

    spacing: 4

    Rectangle {
        visible: block.statChips.length > 0
        width: parent.width
        height: statColumn.implicitHeight + 12
        radius: 8
        color: Qt.rgba(ThemeProvider.theme.surfaceContainerHigh.r, ThemeProvider.theme.surfaceContainerHigh.g,
                       ThemeProvider.theme.surfaceContainerHigh.b, 0.5)
        Column {
            id: statColumn
            x: 8; y: 6
            width: parent.width - 16
            spacing: 6
            Row {
                id: header
                spacing: 4
                AppIcon {
                    name: "speed"
                    size: 12
                    color: Qt.rgba(block.tint.r, block.tint.g, block.tint.b, 0.7)
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: AppLocalizations.texts.performanceStats ?? ""
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.labelSmall - 1
                    font.weight: Font.DemiBold
                    color: Qt.rgba(block.tint.r, block.tint.g, block.tint.b, 0.7)
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Flow {
                id: statFlow
                width: parent.width
                spacing: 8
                Repeater {
                    model: block.statChips
                    delegate: StatChip {
                        required property var modelData
                        icon: modelData.icon
                        label: modelData.label
                        tint: block.tint
                    }
                }
            }
        }
    }
    Flow {
        id: infoFlow
        visible: block.infoChips.length > 0
        width: parent.width
        spacing: 8
        Repeater {
            model: block.infoChips
            delegate: StatChip {
                required property var modelData
                icon: modelData.icon
                label: modelData.label
                tint: block.tint
                iconSize: 12
                textSize: ThemeProvider.theme.labelSmall - 1
            }
        }
    }
}
