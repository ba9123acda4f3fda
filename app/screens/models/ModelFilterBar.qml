import QtQuick
import QtQuick.Controls
import Parvel.App

// The browser's segmented filter: a pill-shaped strip with one segment per
// filter ({value, label}); the selected one is filled and bold. Scrolls
// sideways when the segments do not fit.
Rectangle {
    id: bar
    property var filters: []
    property string selectedValue: "all"
    property bool interactive: true
    signal changed(string value)
    readonly property bool dark: ThemeProvider.theme.dark

    implicitHeight: 40
    implicitWidth: segments.implicitWidth + 8
    radius: height / 2
    color: dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.05)
    border.width: 1
    border.color: dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.06)

    Flickable {
        anchors.fill: parent
        anchors.margins: 4
        contentWidth: segments.implicitWidth
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Row {
            id: segments
            height: parent.height
            Repeater {
                model: bar.filters
                delegate: Rectangle {
                    id: segment
                    required property var modelData
                    readonly property bool selected: modelData.value === bar.selectedValue
                    width: label.implicitWidth + 28
                    height: segments.height
                    radius: height / 2
                    color: selected ? (bar.dark ? AppPalette.chipSelectedDark : AppPalette.paperLight) : "transparent"
                    Behavior on color { ColorAnimation { duration: 180 } }
                    Text {
                        id: label
                        anchors.centerIn: parent
                        text: segment.modelData.label
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodyMedium
                        font.weight: segment.selected ? Font.Bold : Font.DemiBold
                        color: ThemeProvider.theme.onSurface
                    }
                    TapHandler {
                        enabled: bar.interactive
                        onTapped: bar.changed(segment.modelData.value)
                    }
                    KeyTap {
                        enabled: bar.interactive
                        onActivated: bar.changed(segment.modelData.value)
                    }
                }
            }
        }
    }
}
