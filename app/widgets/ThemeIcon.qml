import QtQuick
import Parvel.App

// An icon the current theme may replace with its own image, drawn in `color`
// (source-in); the Material icon `fallback` when the theme has none for
// `iconKey` or its image cannot be shown.
Item {
    id: themeIcon
    property string iconKey: ""
    property string fallback: "help"
    property color color: ThemeProvider.theme.onSurface
    property real size: 24
    implicitWidth: size
    implicitHeight: size

    Image {
        id: customImage
        anchors.fill: parent
        source: themeIcon.iconKey.length > 0 ? ThemeProvider.themeIcon(themeIcon.iconKey) : ""
        sourceSize: Qt.size(themeIcon.size, themeIcon.size)
        fillMode: Image.PreserveAspectFit
        visible: false
    }
    // By file, so the effects load only when a theme brings its own image.
    FileLoader {
        id: tint
        anchors.fill: parent
        active: customImage.status === Image.Ready
        file: "widgets/ThemeIconTint.qml"
        initial: () => ({ source: customImage, color: themeIcon.color })
        Binding { target: tint.item; property: "color"; value: themeIcon.color; when: tint.item !== null }
    }
    AppIcon {
        anchors.centerIn: parent
        name: themeIcon.fallback
        size: themeIcon.size
        color: themeIcon.color
        visible: customImage.status !== Image.Ready
    }
}
