import QtQuick
import Parvel.App

// The pill that holds a page title inside the glass header.
Item {
    id: tab
    property string title: ""
    property bool light: false
    property real maxWidth: 400
    property alias trailing: trailingHolder.data
    readonly property bool dark: ThemeProvider.theme.dark

    implicitHeight: 50
    implicitWidth: Math.min(maxWidth, inner.width + 6)
    width: implicitWidth
    height: 50

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 6
        radius: height / 2
        color: "black"
        opacity: tab.dark ? 0.18 : 0.06
    }
    GlassBlur { anchors.fill: parent; radius: height / 2; strength: 32 }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, tab.dark ? 0.26 : tab.light ? 0.70 : 0.60)
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, tab.dark ? 0.10 : tab.light ? 0.55 : 0.32) }
            GradientStop { position: 1; color: Qt.rgba(1, 1, 1, tab.dark ? 0.04 : tab.light ? 0.28 : 0.14) }
        }
    }
    Rectangle {
        id: inner
        x: 3; y: 3
        height: parent.height - 6
        width: Math.min(tab.maxWidth - 6, label.implicitWidth + 24 + (trailingHolder.childrenRect.width > 0 ? trailingHolder.childrenRect.width + 6 : 0))
        radius: height / 2
        color: tab.dark ? AppPalette.titleTabDark : Qt.rgba(1, 1, 1, 0.95)
        border.width: tab.dark ? 1 : 0
        border.color: Qt.rgba(1, 1, 1, 0.14)
        Text {
            id: label
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, inner.width - 24 - (trailingHolder.childrenRect.width > 0 ? trailingHolder.childrenRect.width + 6 : 0))
            text: tab.title
            elide: Text.ElideRight
            maximumLineCount: 1
            color: tab.dark ? "white" : Qt.rgba(0, 0, 0, 0.9)
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            font.weight: Font.DemiBold
            font.letterSpacing: -0.1
        }
        Item {
            id: trailingHolder
            anchors.left: label.right
            anchors.leftMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }
}
