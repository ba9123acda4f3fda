import QtQuick
import Parvel.App

// A row of segments over [{value, text}]; the chosen one filled with the primary colour.
Row {
    id: segments
    property var entries: []
    property string value: ""
    signal chosen(string value)
    spacing: 0
    Repeater {
        model: segments.entries
        delegate: Rectangle {
            required property var modelData
            required property int index
            readonly property bool current: modelData.value === segments.value
            objectName: "segment_" + modelData.value
            width: Math.max(72, label.implicitWidth + 24)
            height: 34
            radius: 8
            color: current ? ThemeProvider.theme.primary : ThemeProvider.theme.surfaceContainerHigh
            border.color: ThemeProvider.theme.outlineVariant
            Text {
                id: label
                anchors.centerIn: parent
                text: modelData.text
                font.family: ThemeProvider.theme.fontFamily
                // From the type scale, so the user's text size reaches it at once.
                font.pixelSize: ThemeProvider.theme.bodyMedium
                font.weight: parent.current ? Font.Bold : Font.Normal
                color: parent.current ? ThemeProvider.theme.onPrimary : ThemeProvider.theme.onSurface
            }
            TapHandler { onTapped: segments.chosen(modelData.value) }
            KeyTap { onActivated: segments.chosen(modelData.value) }
        }
    }
}
