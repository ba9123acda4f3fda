import QtQuick
import QtQuick.Controls
import Parvel.App

// A picker over the editor: a title and rows to choose one of. Disabled rows
// show why under their title and cannot be chosen; any choice closes it.
Popup {
    id: sheet
    property string title: ""
    property string kind: ""
    property var rows: []
    signal chosen(string kind, var id)
    function showRows(title, kind, rows) {
        sheet.title = title
        sheet.kind = kind
        sheet.rows = rows
        open()
    }
    objectName: "personaVoiceSheet"
    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(440, (parent ? parent.width : 480) - 32)
    height: Math.min(list.contentHeight + heading.implicitHeight + 40, (parent ? parent.height : 600) * 0.55)
    x: ((parent ? parent.width : width) - width) / 2
    y: ((parent ? parent.height : height) - height) / 2
    padding: 16
    background: Rectangle {
        radius: 16
        color: ThemeProvider.theme.surfaceContainerHigh
        border.width: 1
        border.color: ThemeProvider.theme.outlineVariant
    }
    contentItem: Column {
        spacing: 8
        Text {
            id: heading
            width: parent.width
            text: sheet.title
            elide: Text.ElideRight
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleSmall
            font.bold: true
            color: ThemeProvider.theme.onSurface
        }
        ListView {
            id: list
            width: parent.width
            height: sheet.availableHeight - heading.height - 8
            clip: true
            model: sheet.rows
            boundsBehavior: Flickable.StopAtBounds
            delegate: PersonaChoiceRow {
                required property var modelData
                width: ListView.view.width
                enabled: modelData.enabled !== false
                opacity: enabled ? 1 : 0.45
                icon: modelData.icon || ""
                iconColor: modelData.iconColor || ThemeProvider.theme.onSurfaceVariant
                title: modelData.title
                subtitle: modelData.subtitle || ""
                checked: modelData.checked === true
                onClicked: {
                    if (!enabled) return
                    sheet.close()
                    sheet.chosen(sheet.kind, modelData.id)
                }
            }
        }
    }
}
