import QtQuick
import QtQuick.Controls
import Parvel.App

// A slider row: title, description, the value text and a 220-wide slider that
// reports every position while it is dragged.
Item {
    id: row
    property string icon: ""
    property string title: ""
    property string description: ""
    property string valueText: ""
    property real value: 0
    property real from: 0
    property real to: 1
    property int divisions: 0
    signal moved(real position)
    signal released(real position)
    implicitHeight: Math.max(textPart.implicitHeight, 44) + 16
    implicitWidth: 480

    ParamRowText {
        id: textPart
        anchors.left: parent.left
        anchors.right: valueLabel.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        icon: row.icon
        title: row.title
        description: row.description
    }
    Text {
        id: valueLabel
        anchors.right: slider.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.valueText
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
        font.bold: true
        color: ThemeProvider.theme.primary
    }
    Slider {
        id: slider
        width: 220
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        from: row.from
        to: row.to
        stepSize: row.divisions > 0 ? (row.to - row.from) / row.divisions : 0
        snapMode: row.divisions > 0 ? Slider.SnapAlways : Slider.NoSnap
        value: row.value
        onMoved: row.moved(value)
        onPressedChanged: if (!pressed) row.released(value)
    }
}
