import QtQuick
import Parvel.App

// The tab row of the theme pages: fixed labels, the current one underlined.
Row {
    id: bar
    property var labels: []
    property int current: 0
    signal chosen(int index)
    height: 44
    Repeater {
        model: bar.labels
        delegate: Item {
            id: tab
            required property string modelData
            required property int index
            readonly property bool current: index === bar.current
            objectName: "themeTab_" + index
            width: bar.width / Math.max(1, bar.labels.length)
            height: bar.height
            Text {
                anchors.centerIn: parent
                text: tab.modelData
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleSmall
                font.weight: tab.current ? Font.DemiBold : Font.Normal
                color: tab.current ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurfaceVariant
            }
            Rectangle {
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width - 24, 120)
                height: 3
                radius: 1.5
                visible: tab.current
                color: ThemeProvider.theme.primary
            }
            TapHandler { onTapped: bar.chosen(tab.index) }
            KeyTap { onActivated: bar.chosen(tab.index) }
        }
    }
}
