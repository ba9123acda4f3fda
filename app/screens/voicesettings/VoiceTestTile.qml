import QtQuick
import QtQuick.Controls
import Parvel.App

// The Test Voice tile at the end of the speaking card: plays a sample with the
// current settings and shows what the engine is doing while it runs.
Item {
    id: tile
    property voiceTestView test
    signal tapped()
    readonly property bool running: test.running
    width: parent ? parent.width : 320
    implicitHeight: column.implicitHeight + 20

    Column {
        id: column
        x: 16; y: 10
        width: parent.width - 32
        spacing: 8
        Item {
            width: parent.width
            height: Math.max(40, texts.implicitHeight)
            Item {
                id: lead
                width: 40; height: 40
                anchors.verticalCenter: parent.verticalCenter
                BusyIndicator {
                    visible: tile.running
                    running: visible
                    anchors.centerIn: parent
                    width: 26; height: 26
                }
                GlassSettingsIcon {
                    visible: !tile.running
                    icon: "play_arrow"
                }
            }
            Column {
                id: texts
                x: lead.width + 14
                width: parent.width - x
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: AppLocalizations.current.text("voiceTestVoice")
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium + 1
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "voiceTestSubtitle"
                    width: parent.width
                    text: tile.test.subtitle
                    wrapMode: Text.Wrap
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall + 1
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: !tile.running
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: tile.tapped()
            }
            KeyTap {
                enabled: !tile.running
                onActivated: tile.tapped()
            }
        }
        LinearProgress {
            visible: tile.running
            width: parent.width
            indeterminate: tile.test.indeterminate
            value: tile.test.progress
        }
        Text {
            visible: tile.running && tile.test.percentText.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignRight
            text: tile.test.percentText
            color: ThemeProvider.theme.onSurfaceVariant
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
        }
    }
}
