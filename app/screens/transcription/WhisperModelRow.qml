import QtQuick
import QtQuick.Controls
import Parvel.App

// One Whisper model of the transcription screen: choose it, or download it.
// Inert while a download runs.
Item {
    id: row
    property var row: ({})
    property bool busy: false
    signal selectRequested()
    signal downloadRequested()
    implicitHeight: 60
    opacity: busy ? 0.6 : 1

    RadioButton {
        id: radio
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        enabled: !row.busy
        checked: row.row.selected === true
        onClicked: row.selectRequested()
    }
    Column {
        anchors.left: radio.right
        anchors.right: mark.left
        anchors.leftMargin: 4
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            elide: Text.ElideRight
            text: (row.row.label ?? "") + (row.row.recommended === true ? " · Recommended" : "")
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            font.weight: row.row.selected === true ? Font.Bold : Font.DemiBold
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: row.row.subtitle ?? ""
            color: ThemeProvider.theme.onSurfaceVariant
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
        }
    }
    Item {
        id: mark
        width: 40; height: 40
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        AppIcon {
            visible: row.row.downloaded === true
            anchors.centerIn: parent
            name: "check_circle"
            size: 22
            color: AppPalette.success
        }
        ToolButton {
            visible: row.row.downloaded !== true
            anchors.fill: parent
            enabled: !row.busy
            icon.name: "download"
            text: "\u2193"
            ToolTip.visible: hovered
            ToolTip.text: "Download"
            onClicked: row.downloadRequested()
        }
    }
    TapHandler {
        enabled: !row.busy
        onTapped: row.selectRequested()
    }
    KeyTap {
        enabled: !row.busy
        onActivated: row.selectRequested()
    }
}
