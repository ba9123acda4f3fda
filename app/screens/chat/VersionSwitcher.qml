import QtQuick
import Parvel.App

// The versions of a reply: previous and next arrows around one dot per version
// (the shown one solid) and "n / m". Nothing shows for a single version.
Row {
    id: switcher
    property int count: 0
    property int current: 0
    property color tint: ThemeProvider.theme.onSurface
    property real iconSize: 16
    signal selected(int index)
    readonly property var t: AppLocalizations.texts

    visible: count > 1
    spacing: 2
    height: iconSize + 8

    BubbleAction {
        objectName: "previousVersion"
        icon: "chevron_left"
        size: switcher.iconSize
        label: switcher.t.previousVersion ?? ""
        tint: switcher.tint
        opacity: switcher.current > 0 ? 1 : 0.35
        onActivated: if (switcher.current > 0) switcher.selected(switcher.current - 1)
        anchors.verticalCenter: parent.verticalCenter
    }
    Row {
        spacing: 6
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            model: switcher.count
            delegate: Rectangle {
                required property int index
                width: 8; height: 8; radius: 4
                color: switcher.tint
                opacity: index === switcher.current ? 1 : 0.5
                anchors.verticalCenter: parent.verticalCenter
                TapHandler { onTapped: switcher.selected(index) }
                KeyTap { onActivated: switcher.selected(index) }
            }
        }
    }
    Text {
        objectName: "versionLabel"
        leftPadding: 4
        text: (switcher.current + 1) + " / " + switcher.count
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.labelSmall
        font.weight: Font.Medium
        color: Qt.rgba(switcher.tint.r, switcher.tint.g, switcher.tint.b, 0.7)
        anchors.verticalCenter: parent.verticalCenter
    }
    BubbleAction {
        objectName: "nextVersion"
        icon: "chevron_right"
        size: switcher.iconSize
        label: switcher.t.nextVersion ?? ""
        tint: switcher.tint
        opacity: switcher.current < switcher.count - 1 ? 1 : 0.35
        onActivated: if (switcher.current < switcher.count - 1) switcher.selected(switcher.current + 1)
        anchors.verticalCenter: parent.verticalCenter
    }
}
