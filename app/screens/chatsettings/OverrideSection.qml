import QtQuick
import QtQuick.Controls
import Parvel.App

// One override of the chat settings dialog: title, the global value, a switch
// that turns the chat's own value on, and (only while on) its control.
Rectangle {
    id: section
    property string title: ""
    property string subtitle: ""
    property bool on: false
    property bool switchEnabled: true
    default property alias content: child.data
    signal toggled(bool on)
    readonly property color primary: ThemeProvider.theme.primary
    readonly property color idle: ThemeProvider.theme.surfaceContainerHighest
    readonly property color line: ThemeProvider.theme.outline

    width: parent ? parent.width : 300
    implicitHeight: inner.implicitHeight + 24
    radius: 16
    color: on ? Qt.rgba(ThemeProvider.theme.primaryContainer.r, ThemeProvider.theme.primaryContainer.g,
                        ThemeProvider.theme.primaryContainer.b, 0.28)
              : Qt.rgba(idle.r, idle.g, idle.b, 0.40)
    border.width: 1
    border.color: on ? Qt.rgba(primary.r, primary.g, primary.b, 0.45) : Qt.rgba(line.r, line.g, line.b, 0.10)

    Column {
        id: inner
        x: 14; y: 12
        width: section.width - 28
        spacing: 10
        Item {
            width: parent.width
            height: Math.max(texts.implicitHeight, toggle.implicitHeight)
            Column {
                id: texts
                anchors.left: parent.left
                anchors.right: toggle.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: section.title
                    elide: Text.ElideRight
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium + 1
                    font.weight: Font.Bold
                    color: ThemeProvider.theme.onSurface
                }
                Text {
                    width: parent.width
                    visible: text.length > 0
                    text: section.subtitle
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: ThemeProvider.theme.onSurfaceVariant
                }
            }
            Switch {
                id: toggle
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: section.on
                enabled: section.switchEnabled
                onToggled: section.toggled(checked)
            }
        }
        Column {
            id: child
            visible: section.on
            width: parent.width
            spacing: 8
        }
    }
}
