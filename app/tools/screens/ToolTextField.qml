import QtQuick
import QtQuick.Controls
import Parvel.App

// A labelled one-line field with a helper or error line below.
Column {
    id: box
    property string label: ""
    property string helper: ""
    property string error: ""
    property alias text: field.text
    property alias placeholderText: field.placeholderText
    property alias echoMode: field.echoMode
    property alias passwordCharacter: field.passwordCharacter
    property alias inputMethodHints: field.inputMethodHints
    property alias fontFamily: field.font.family
    signal accepted()
    spacing: 4
    width: parent ? parent.width : 320

    function forceActiveFocus() { field.forceActiveFocus() }

    Text {
        text: box.label
        color: ThemeProvider.theme.onSurfaceVariant
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.labelMedium
    }
    TextField {
        id: field
        objectName: box.objectName + "Input"
        width: box.width
        selectByMouse: true
        font.pixelSize: ThemeProvider.theme.bodyMedium
        color: ThemeProvider.theme.onSurface
        placeholderTextColor: Qt.rgba(ThemeProvider.theme.onSurfaceVariant.r, ThemeProvider.theme.onSurfaceVariant.g,
                                      ThemeProvider.theme.onSurfaceVariant.b, 0.6)
        background: Rectangle {
            implicitHeight: 40
            radius: 8
            color: "transparent"
            border.width: field.activeFocus ? 2 : 1
            border.color: box.error.length > 0 ? ThemeProvider.theme.error
                          : field.activeFocus ? ThemeProvider.theme.primary : ThemeProvider.theme.outline
        }
        onAccepted: box.accepted()
    }
    Text {
        visible: text.length > 0
        width: box.width
        wrapMode: Text.Wrap
        maximumLineCount: 2
        text: box.error.length > 0 ? box.error : box.helper
        color: box.error.length > 0 ? ThemeProvider.theme.error : ThemeProvider.theme.onSurfaceVariant
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.labelSmall
    }
}
