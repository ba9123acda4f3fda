import QtQuick
import QtQuick.Controls
import Parvel.App

// A slider row: the slider at the value clamped to its range, the value as text
// beside it (the text shows the value itself, even outside the range).
Item {
    id: row
    property real from: 0
    property real to: 1
    property real stepSize: 0
    property real value: 0
    property string valueText: ""
    property real textWidth: 50
    property bool enabled: true
    signal moved(real value)

    width: parent ? parent.width : 300
    implicitHeight: 36

    Slider {
        id: slider
        anchors.left: parent.left
        anchors.right: label.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        from: row.from
        to: row.to
        stepSize: row.stepSize
        snapMode: row.stepSize > 0 ? Slider.SnapAlways : Slider.NoSnap
        value: Math.max(row.from, Math.min(row.to, row.value))
        enabled: row.enabled
        onMoved: row.moved(value)
    }
    Text {
        id: label
        width: row.textWidth
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignRight
        text: row.valueText
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall + 1
        font.weight: Font.DemiBold
        color: ThemeProvider.theme.onSurface
    }
}
