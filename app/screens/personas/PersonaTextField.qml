import QtQuick
import QtQuick.Controls
import Parvel.App

// A text field of the prompt screens: a filled box with corner radius 14 and a
// label above; multi-line when `lines` is above 1.
Column {
    id: field
    property string label: ""
    property string hint: ""
    property string text: ""
    property int lines: 1
    signal edited(string text)
    spacing: 6
    readonly property bool dark: ThemeProvider.theme.dark

    Text {
        text: field.label
        visible: field.label.length > 0
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
        font.weight: Font.DemiBold
        color: ThemeProvider.theme.onSurfaceVariant
    }
    Rectangle {
        width: field.width
        height: field.lines > 1 ? Math.max(input.contentHeight + 24, field.lines * 20 + 24) : 46
        radius: 14
        color: field.dark ? Qt.rgba(ThemeProvider.theme.surfaceContainerHighest.r, ThemeProvider.theme.surfaceContainerHighest.g,
                                    ThemeProvider.theme.surfaceContainerHighest.b, 0.35)
                          : Qt.rgba(ThemeProvider.theme.surface.r, ThemeProvider.theme.surface.g, ThemeProvider.theme.surface.b, 0.9)
        border.width: input.activeFocus ? 1.5 : 1
        border.color: input.activeFocus ? ThemeProvider.theme.primary
                                        : Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g,
                                                  ThemeProvider.theme.outlineVariant.b, field.dark ? 0.4 : 0.55)
        TextEdit {
            id: input
            x: 14; y: 12
            width: parent.width - 28
            height: parent.height - 24
            text: field.text
            wrapMode: field.lines > 1 ? TextEdit.Wrap : TextEdit.NoWrap
            clip: true
            color: ThemeProvider.theme.onSurface
            selectionColor: ThemeProvider.theme.primary
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            Keys.onReturnPressed: function(event) { event.accepted = field.lines <= 1 }
            onTextChanged: if (text !== field.text) field.edited(text)
            Text {
                visible: input.text.length === 0
                text: field.hint
                color: ThemeProvider.theme.onSurfaceVariant
                opacity: 0.7
                font: input.font
                width: parent.width
                elide: Text.ElideRight
            }
        }
    }
}
