import QtQuick
import QtQuick.Controls
import Parvel.App

// A labelled drop-down over [{value, text}] entries; `value` picks the shown one.
Column {
    id: choice
    property string label: ""
    property var entries: []
    property string value: ""
    signal chosen(string value)
    spacing: 4

    function indexOfValue(v) {
        for (let i = 0; i < entries.length; ++i)
            if (entries[i].value === v) return i
        return -1
    }

    Text {
        visible: choice.label.length > 0
        text: choice.label
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.labelMedium
        color: ThemeProvider.theme.onSurfaceVariant
    }
    ComboBox {
        width: choice.width
        model: choice.entries
        textRole: "text"
        valueRole: "value"
        currentIndex: choice.indexOfValue(choice.value)
        onActivated: function(index) { choice.chosen(choice.entries[index].value) }
    }
}
