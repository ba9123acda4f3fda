import QtQuick
import QtQuick.Controls
import Parvel.App

// A number field that keeps the user's text while focused and commits it on
// Enter, on focus loss and when removed while focused. The view model decides
// what a text means (`commit` returns the text to show).
Item {
    id: row
    property string icon: ""
    property string title: ""
    property string description: ""
    property var value: null            // number, or null when unset
    property string placeholder: ""
    property bool optional: false
    property var commit: function(text) { return text }
    signal cleared()
    implicitHeight: Math.max(textPart.implicitHeight, 40) + 16
    implicitWidth: 480

    readonly property string valueText: value === null || value === undefined ? "" : String(value)
    onValueTextChanged: if (!field.activeFocus) field.text = valueText

    function commitNow() { field.text = row.commit(field.text) }

    ParamRowText {
        id: textPart
        anchors.left: parent.left
        anchors.right: clearButton.visible ? clearButton.left : field.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        icon: row.icon
        title: row.title
        description: row.description
    }
    ToolButton {
        id: clearButton
        visible: row.optional && row.valueText !== ""
        anchors.right: field.left
        anchors.verticalCenter: parent.verticalCenter
        text: "✕"
        ToolTip.visible: hovered
        // "Auto" reads the same in every language.
        ToolTip.text: "Auto"
        onClicked: { field.text = ""; row.cleared() }
    }
    TextField {
        id: field
        width: 96
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: TextInput.AlignRight
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        placeholderText: row.placeholder
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
        font.bold: true
        color: ThemeProvider.theme.primary
        text: row.valueText
        onAccepted: row.commitNow()
        onActiveFocusChanged: if (!activeFocus) row.commitNow()
    }
    Component.onDestruction: {
        // Removed while typing: what was typed still counts (later, not while tearing down).
        if (field && field.activeFocus) {
            const typed = field.text
            const commitFn = row.commit
            Qt.callLater(function() { commitFn(typed) })
        }
    }
}
