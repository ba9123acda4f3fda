import QtQuick
import QtQuick.Controls
import Parvel.App

// A site's icon in a circle: the first favicon service, then the second one
// once, then the site's first letter.
Item {
    id: circle

    property var source: ({})
    property real diameter: 24
    property bool useFallback: false

    readonly property real inset: diameter * 0.08
    readonly property bool failed: useFallback && picture.status === Image.Error

    width: diameter
    height: diameter

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: ThemeProvider.dark ? Qt.rgba(1, 1, 1, 0.5) : Qt.rgba(0, 0, 0, 0.1)
    }

    Image {
        id: picture
        x: circle.inset
        y: circle.inset
        width: circle.diameter - 2 * circle.inset
        height: width
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        visible: status === Image.Ready
        source: circle.source.faviconUrl === undefined ? ""
              : (circle.useFallback ? circle.source.fallbackFaviconUrl : circle.source.faviconUrl)
        onStatusChanged: if (status === Image.Error && !circle.useFallback) Qt.callLater(() => circle.useFallback = true)
    }

    Text {
        anchors.centerIn: parent
        visible: picture.status !== Image.Ready && picture.status !== Image.Loading
        text: circle.source.letter ?? "?"
        font.bold: true
        font.pixelSize: circle.diameter * 0.42
        color: ThemeProvider.dark ? Qt.rgba(1, 1, 1, 0.9) : Qt.rgba(0, 0, 0, 0.45)
    }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && (circle.source.siteName ?? "").length > 0
    ToolTip.text: circle.source.siteName ?? ""
}
