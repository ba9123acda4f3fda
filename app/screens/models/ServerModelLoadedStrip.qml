import QtQuick
import QtQuick.Layouts
import Parvel.App

// The green strip above the server's list naming the models it has loaded.
Rectangle {
    id: strip
    property string text: ""
    readonly property color green: AppPalette.loadedGreen
    implicitHeight: label.implicitHeight + 20
    radius: 12
    color: Qt.rgba(green.r, green.g, green.b, 0.14)
    border.width: 1
    border.color: Qt.rgba(green.r, green.g, green.b, 0.35)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8
        AppIcon {
            Layout.alignment: Qt.AlignVCenter
            name: "memory"
            size: 18
            color: strip.green
        }
        Text {
            id: label
            Layout.fillWidth: true
            text: strip.text
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: ThemeProvider.theme.bodySmall
            font.weight: Font.DemiBold
            color: ThemeProvider.theme.dark ? AppPalette.successOnDark : AppPalette.successDeep
        }
    }
}
