import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// A help sheet: a title, an intro and entries of a bold title over its text.
Popup {
    id: sheet
    padding: 20
    background: DialogSurface {}
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    property string title: ""
    property string intro: ""
    property var entries: []
    modal: true
    width: Math.min(560, (parent ? parent.width : 560) - 32)
    height: Math.min(implicitHeight, (parent ? parent.height : 600) * 0.92)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0

    contentItem: ScrollView {
        clip: true
        contentWidth: availableWidth
        ColumnLayout {
            width: parent ? parent.width : 0
            spacing: 10
            Text {
                text: sheet.title
                font.bold: true
                font.pixelSize: ThemeProvider.theme.titleMedium
                color: ThemeProvider.theme.onSurface
            }
            Text {
                font: ThemeProvider.theme.font
                Layout.fillWidth: true
                text: sheet.intro
                wrapMode: Text.Wrap
                color: ThemeProvider.theme.onSurfaceVariant
            }
            Repeater {
                model: sheet.entries
                delegate: ParamRowText {
                    required property var modelData
                    Layout.fillWidth: true
                    title: modelData.title
                    description: modelData.text
                }
            }
        }
    }
}
