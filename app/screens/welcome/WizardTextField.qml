import QtQuick
import QtQuick.Controls
import Parvel.App

// A labelled text field of the connect sheet; green while the address is one the
// scan found.
Column {
    id: field
    property string label: ""
    property alias text: input.text
    property alias placeholder: input.placeholderText
    property alias echoMode: input.echoMode
    property alias inputMethodHints: input.inputMethodHints
    property bool found: false
    property WizardTone tone: WizardTone {}
    default property alias trailing: trailingRow.data
    signal edited(string text)
    function focusField() { input.forceActiveFocus() }
    spacing: 4
    Text {
        text: field.label
        color: field.found ? AppPalette.success : field.tone.muted
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
    }
    TextField {
        id: input
        width: field.width
        color: field.tone.text
        placeholderTextColor: field.tone.muted
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
        rightPadding: trailingRow.width + 12
        onTextEdited: field.edited(text)
        background: Rectangle {
            radius: 12
            color: field.tone.fill
            border.width: field.found ? 1.6 : (input.activeFocus ? 1.4 : 1.0)
            border.color: field.found ? AppPalette.success : (input.activeFocus ? ThemeProvider.theme.primary : field.tone.border)
        }
        Row {
            id: trailingRow
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
