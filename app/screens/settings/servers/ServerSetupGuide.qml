import QtQuick
import Parvel.App

// "Quick setup": the target's steps, numbered from 1.
Rectangle {
    id: guide
    property var steps: []
    implicitHeight: column.implicitHeight + 24
    radius: 14
    color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.08)
    Column {
        id: column
        x: 12; y: 12
        width: parent.width - 24
        spacing: 8
        Text {
            text: AppLocalizations.current.text("serverConnectQuickSetup")
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall + 1
            font.weight: Font.DemiBold
        }
        Repeater {
            model: guide.steps
            delegate: Row {
                required property string modelData
                required property int index
                width: column.width
                spacing: 10
                Rectangle {
                    width: 22; height: 22; radius: 11
                    color: ThemeProvider.theme.primary
                    Text { anchors.centerIn: parent; text: index + 1; color: ThemeProvider.theme.onPrimary; font.pixelSize: ThemeProvider.theme.labelSmall; font.weight: Font.Bold }
                }
                Text {
                    width: parent.width - 32
                    text: modelData
                    wrapMode: Text.Wrap
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall + 1
                }
            }
        }
    }
}
