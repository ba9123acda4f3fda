import QtQuick
import Parvel.App

// A section title of the tools page, with an information icon when `info` is set.
Item {
    id: header
    property string title: ""
    property string info: ""
    signal infoRequested(string title, string info)
    width: parent ? parent.width : 320
    implicitHeight: label.implicitHeight + 8

    Text {
        id: label
        y: 4
        text: header.title
        color: ThemeProvider.theme.primary
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.labelMedium
        font.weight: Font.DemiBold
        font.letterSpacing: 1.2
    }
    AppIcon {
        objectName: "toolSectionInfo"
        visible: header.info.length > 0
        x: label.x + label.implicitWidth + 8
        anchors.verticalCenter: label.verticalCenter
        name: "info_outline"
        size: 16
        color: ThemeProvider.theme.primary
        MouseArea {
            anchors.fill: parent
            anchors.margins: -6
            cursorShape: Qt.PointingHandCursor
            onClicked: header.infoRequested(header.title, header.info)
        }
        KeyTap {
            onActivated: header.infoRequested(header.title, header.info)
        }
    }
}
