import QtQuick
import Parvel.App

// The pictures of a message, one under the other: each fills its box (cover
// fit; no mask effect, which the software renderer cannot draw) and opens
// full size on a tap; one that cannot
// be shown gives way to a small "Failed to load image" box.
Column {
    id: images
    // Addresses an Image loads (data URLs or file URLs; "" for a lost file).
    property var addresses: []
    property real maxWidth: 280
    signal imageTapped(string address)
    spacing: 8

    Repeater {
        model: images.addresses
        delegate: Item {
            id: entry
            required property var modelData
            required property int index
            readonly property bool failed: modelData.length === 0 || picture.status === Image.Error
            readonly property real boxWidth: Math.min(images.maxWidth, 280)
            // The picture's own shape, kept between a third as tall and a third taller than wide.
            readonly property real aspect: picture.implicitWidth > 0
                                           ? Math.max(0.33, Math.min(1.33, picture.implicitHeight / picture.implicitWidth)) : 0.75
            objectName: "messageImage_" + index
            width: failed ? failure.width : boxWidth
            height: failed ? failure.height : Math.round(boxWidth * aspect)

            Image {
                id: picture
                anchors.fill: parent
                visible: !entry.failed
                source: entry.modelData
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                // A data URL is the whole picture: the message holds it, no cache needs a copy.
                cache: false
                TapHandler { onTapped: images.imageTapped(entry.modelData) }
                KeyTap { onActivated: images.imageTapped(entry.modelData) }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
            }
            Rectangle {
                id: failure
                visible: entry.failed
                width: failureRow.implicitWidth + 20
                height: failureRow.implicitHeight + 16
                radius: 8
                color: Qt.rgba(ThemeProvider.theme.error.r, ThemeProvider.theme.error.g, ThemeProvider.theme.error.b, 0.1)
                Row {
                    id: failureRow
                    anchors.centerIn: parent
                    spacing: 6
                    AppIcon { name: "error_outline"; size: 16; color: ThemeProvider.theme.error; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: AppLocalizations.texts.failedToLoadImage ?? ""
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodySmall
                        color: ThemeProvider.theme.error
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
}
