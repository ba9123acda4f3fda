import QtQuick
import Parvel.App

// The notice banners at the top of the home screen (retiring relay, home-host
// invitation, update); empty and zero-sized when none applies.
Column {
    id: banners
    property QtObject settingsProvider: null
    readonly property DeprecationBannersModel model: DeprecationBannersModel {
        settingsProvider: banners.settingsProvider
    }
    visible: model.banners.length > 0

    function tintOf(tone) {
        if (tone === "orange") return AppPalette.bannerOrange
        if (tone === "red") return AppPalette.bannerRed
        if (tone === "blue") return AppPalette.bannerBlue
        return ThemeProvider.theme.primary
    }

    Repeater {
        model: banners.model.banners
        delegate: DeprecationBannerTile {
            required property var modelData
            width: banners.width
            icon: modelData.icon
            tint: banners.tintOf(modelData.tone)
            title: modelData.title
            body: modelData.body
            actionLabel: modelData.action
            closable: modelData.closable
            compact: modelData.compact
            onActionTriggered: banners.model.activate(modelData.key)
            onClosed: banners.model.close(modelData.key)
        }
    }
}
