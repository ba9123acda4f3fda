import QtQuick
import Parvel.App

// The home header's settings button: a round glass button with the theme's
// settings icon and the board's unread dot on the icon's corner. Resolves the
// account once, when first shown.
Item {
    id: root
    property real iconSize: 22
    // Transparent: white, as on the glass of a standalone header.
    property color iconColor: "transparent"
    signal settingsRequested()

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    FeatureRequestAwareSettingsButtonModel {
        id: buttonModel
        onSettingsRequested: root.settingsRequested()
    }
    Component.onCompleted: if (visible) buttonModel.start()
    onVisibleChanged: if (visible) buttonModel.start()

    GlassCircleIconButton {
        id: button
        anchors.centerIn: parent
        icon: ""
        diameter: 46
        tooltip: AppLocalizations.current.text("settingsTitle")
        onClicked: buttonModel.openSettings()
    }
    UnreadDotOverlay {
        objectName: "settingsUnreadOverlay"
        anchors.centerIn: button
        width: root.iconSize
        height: root.iconSize
        show: buttonModel.hasUnread
        ThemeIcon {
            iconKey: "home_settings"
            fallback: "settings"
            size: root.iconSize
            color: root.iconColor.a > 0 ? root.iconColor : "white"
        }
    }
}
