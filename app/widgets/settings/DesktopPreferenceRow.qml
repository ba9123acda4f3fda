import QtQuick
import QtQuick.Controls
import Parvel.App

// One setting: icon tile, title and subtitle, and a trailing control. Only the
// text column reacts to taps (`tapped`), and only when `tappable`.
Item {
    id: row
    property string icon: ""
    property string title: ""
    property string subtitle: ""
    property bool tappable: false
    default property alias trailing: trailingHolder.data
    signal tapped()

    width: parent ? parent.width : 320
    implicitHeight: Math.max(soft.visible ? soft.height : 0, texts.implicitHeight + 4, trailingHolder.childrenRect.height) + 20

    SettingsSoftIcon {
        id: soft
        visible: row.icon.length > 0
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        icon: row.icon
    }
    Item {
        id: textArea
        x: soft.visible ? soft.x + soft.width + 12 : 14
        width: trailingHolder.x - 16 - x
        height: texts.implicitHeight + 4
        anchors.verticalCenter: parent.verticalCenter
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: ThemeProvider.theme.onSurface
            opacity: tap.pressed ? 0.08 : 0
        }
        Column {
            id: texts
            y: 2
            width: parent.width
            spacing: 2
            Text {
                width: parent.width
                text: row.title
                wrapMode: Text.Wrap
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                font.weight: Font.DemiBold
            }
            Text {
                visible: row.subtitle.length > 0
                width: parent.width
                text: row.subtitle
                wrapMode: Text.Wrap
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
            }
        }
        MouseArea {
            id: tap
            anchors.fill: parent
            enabled: row.tappable
            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: row.tapped()
        }
        KeyTap {
            enabled: row.tappable
            onActivated: row.tapped()
        }
    }
    Item {
        id: trailingHolder
        width: childrenRect.width
        height: childrenRect.height
        x: row.width - 14 - width
        anchors.verticalCenter: parent.verticalCenter
    }
}
