import QtQuick
import QtQuick.Controls
import Parvel.App

// A switch row in a rounded box; highlighted while the chat differs from the global value.
Rectangle {
    id: box
    property string title: ""
    property string subtitle: ""
    property bool checked: false
    property bool highlighted: false
    property bool switchEnabled: true
    signal toggled(bool on)
    readonly property color primary: ThemeProvider.theme.primary
    readonly property color idle: ThemeProvider.theme.surfaceContainerHighest

    width: parent ? parent.width : 300
    implicitHeight: Math.max(texts.implicitHeight, toggle.implicitHeight) + 20
    radius: 12
    color: highlighted ? Qt.rgba(ThemeProvider.theme.primaryContainer.r, ThemeProvider.theme.primaryContainer.g,
                                 ThemeProvider.theme.primaryContainer.b, 0.20)
                       : Qt.rgba(idle.r, idle.g, idle.b, 0.30)
    border.width: highlighted ? 1 : 0
    border.color: Qt.rgba(primary.r, primary.g, primary.b, 0.5)

    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.right: toggle.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: box.title
            elide: Text.ElideRight
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            font.weight: Font.Bold
            color: ThemeProvider.theme.onSurface
        }
        Text {
            width: parent.width
            visible: text.length > 0
            text: box.subtitle
            wrapMode: Text.Wrap
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurfaceVariant
        }
    }
    Switch {
        id: toggle
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        checked: box.checked
        enabled: box.switchEnabled
        onToggled: box.toggled(checked)
    }
}
