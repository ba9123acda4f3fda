import QtQuick
import QtQuick.Controls
import Parvel.App

// "Custom color": hue, saturation and lightness sliders over a swatch.
ChatDialogFrame {
    id: picker
    signal picked(color value)
    title: "Custom color"
    maxWidth: 340
    property real hue: 0
    property real saturation: 0.5
    property real lightness: 0.5
    readonly property color current: Qt.hsla(hue / 360, saturation, lightness, 1)

    function openWith(start) {
        hue = start[0]; saturation = start[1]; lightness = start[2]
        open()
    }

    Rectangle {
        width: parent.width; height: 52; radius: 14
        color: picker.current
        border.width: 1
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4)
    }
    Repeater {
        model: [{ label: "Hue", max: 360, key: "hue" }, { label: "Sat", max: 1, key: "saturation" }, { label: "Light", max: 1, key: "lightness" }]
        delegate: Row {
            required property var modelData
            width: picker.availableWidth
            Text {
                width: 44
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.label
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                color: ThemeProvider.theme.onSurface
            }
            Slider {
                width: parent.width - 44
                from: 0
                to: modelData.max
                value: Math.max(0, Math.min(modelData.max, picker[modelData.key]))
                onMoved: picker[modelData.key] = value
            }
        }
    }
    actions: [
        ChatButton { kind: "filled"; text: "Use color"; onClicked: { picker.picked(picker.current); picker.close() } },
        ChatButton { text: "Cancel"; onClicked: picker.close() }
    ]
}
