import QtQuick
import Parvel.App

// A picture setting: its thumbnail (or icon), title and subtitle; a tap picks a
// picture, the cross removes the stored one.
Item {
    id: row
    property appearancePicture entry
    property string icon: "person"
    property string title: ""
    property string subtitle: ""
    signal picked(url file)
    signal removed()
    implicitHeight: 68

    Rectangle {
        id: thumb
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 52; height: 52; radius: 14
        clip: true
        color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.12)
        Image {
            anchors.fill: parent
            visible: status === Image.Ready
            source: row.entry.source
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: false
            sourceSize.width: 104
            sourceSize.height: 104
        }
        AppIcon { anchors.centerIn: parent; visible: !row.entry.source.toString().length; name: row.icon; size: 26; color: ThemeProvider.theme.primary }
    }
    Column {
        anchors.left: thumb.right
        anchors.leftMargin: 12
        anchors.right: end.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        Text { width: parent.width; text: row.title; elide: Text.ElideRight; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyLarge }
        Text { width: parent.width; text: row.subtitle; elide: Text.ElideRight; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall }
    }
    BubbleAction {
        id: end
        objectName: "pictureRowEnd"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        icon: row.entry.stored ? "close" : "chevron_right"
        label: row.entry.stored ? AppLocalizations.texts.removeLabel : row.title
        size: 22
        tint: ThemeProvider.theme.onSurfaceVariant
        onActivated: row.entry.stored ? row.removed() : picker.open()
    }
    TapHandler { onTapped: picker.open() }
    KeyTap { onActivated: picker.open() }
    AppFileDialog {
        id: picker
        title: row.title
        nameFilters: ["Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.heic)"]
        onAccepted: row.picked(selectedFile)
    }
}
