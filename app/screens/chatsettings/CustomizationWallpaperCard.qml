import QtQuick
import Parvel.App

// The wallpaper card (16:9): the chat's or the global wallpaper under the
// chosen dimming, its status, a × that turns it off in this chat, "Use Global"
// and "Set Custom"/"Change".
Rectangle {
    id: card
    property chatCustomizationView view
    property QtObject dialogModel: null
    signal pickRequested()
    readonly property var t: AppLocalizations.texts
    readonly property string url: card.view.wallpaperUrl

    width: parent ? parent.width : 320
    height: width * 9 / 16
    radius: 16
    clip: true
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: ThemeProvider.theme.surfaceContainerHighest }
        GradientStop { position: 1; color: ThemeProvider.theme.surfaceContainer }
    }
    AppIcon {
        visible: card.url.length === 0
        anchors.centerIn: parent
        name: card.view.noWallpaper ? "hide_image" : "image"
        size: 48
        color: ThemeProvider.theme.onSurfaceVariant
    }
    Image {
        anchors.fill: parent
        visible: card.url.length > 0
        source: card.url
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
    Rectangle {
        anchors.fill: parent
        visible: card.url.length > 0
        color: "black"
        opacity: card.view.overlayOpacity / 100
    }
    Rectangle {
        x: 10
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        height: 24
        width: status.implicitWidth + 16
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.45)
        Text { id: status; anchors.centerIn: parent; text: card.view.wallpaperStatus; font.pixelSize: ThemeProvider.theme.bodySmall; color: "white" }
    }
    Rectangle {
        visible: card.view.showClearWallpaper
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        width: 28; height: 28; radius: 14
        color: Qt.rgba(0, 0, 0, 0.5)
        AppIcon { anchors.centerIn: parent; name: "close"; size: 16; color: "white" }
        TapHandler { onTapped: if (card.dialogModel) card.dialogModel.clearWallpaper() }
        KeyTap { onActivated: if (card.dialogModel) card.dialogModel.clearWallpaper() }
    }
    Row {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        spacing: 6
        Pill {
            visible: card.view.showUseGlobal
            icon: "public"
            label: card.t.useGlobal ?? ""
            onTapped: if (card.dialogModel) card.dialogModel.useGlobalWallpaper()
        }
        Pill {
            icon: "photo_library"
            label: card.view.hasOwnWallpaper ? (card.t.change ?? "") : (card.t.setCustom ?? "")
            onTapped: card.pickRequested()
        }
    }

    component Pill: Rectangle {
        id: pill
        property string icon: ""
        property string label: ""
        signal tapped()
        height: 26
        width: pillRow.implicitWidth + 16
        radius: 13
        color: Qt.rgba(0, 0, 0, 0.5)
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 4
            AppIcon { name: pill.icon; size: 14; color: "white"; anchors.verticalCenter: parent.verticalCenter }
            Text { text: pill.label; font.pixelSize: ThemeProvider.theme.bodySmall; color: "white"; anchors.verticalCenter: parent.verticalCenter }
        }
        TapHandler { onTapped: pill.tapped() }
        KeyTap { onActivated: pill.tapped() }
    }
}
