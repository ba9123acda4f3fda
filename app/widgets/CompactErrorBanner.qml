import QtQuick
import Parvel.App

// The chat engine's last error as one banner: a short sentence for known
// failures, the fixes that fit, "Show details" when the short form leaves
// much out, and "Send to support" for errors the app does not explain.
Rectangle {
    id: banner
    property string message: ""
    property string detail: ""
    // The caller's own buttons, placed first in the action row: [{id, label, icon}].
    property var extraActions: []
    property bool hasAdjustMaxTokens: false
    property bool hasImageSettings: false
    property bool hasCompressAndResend: false
    property real largeImageBytes: 0
    signal dismissed()
    signal actionRequested(string id)

    readonly property CompactErrorBannerModel model: CompactErrorBannerModel {
        message: banner.message
        detail: banner.detail
        hasExtraActions: banner.extraActions.length > 0
        hasAdjustMaxTokens: banner.hasAdjustMaxTokens
        hasImageSettings: banner.hasImageSettings
        hasCompressAndResend: banner.hasCompressAndResend
        largeImageBytes: banner.largeImageBytes
    }
    readonly property var t: AppLocalizations.texts
    readonly property bool dark: ThemeProvider.theme.dark
    readonly property color foreground: dark ? AppPalette.errorOnDark : ThemeProvider.theme.error

    visible: message.length > 0
    implicitHeight: visible ? column.implicitHeight + 20 : 0
    radius: 14
    color: dark ? AppPalette.errorContainerDark : ThemeProvider.theme.errorContainer

    AppIcon {
        id: errorIcon
        x: 12; y: 12
        name: "error_outline"; size: 20
        color: banner.foreground
    }
    Column {
        id: column
        anchors.left: errorIcon.right
        anchors.leftMargin: 10
        anchors.right: closeButton.left
        anchors.rightMargin: 6
        y: 10
        spacing: 6
        Text {
            width: parent.width
            text: banner.model.summary
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: banner.model.maxLines
            elide: Text.ElideRight
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: banner.foreground
        }
        ChatButton {
            visible: banner.model.offersDetails
            text: banner.t.showDetails ?? ""
            icon: "open_in_new"
            danger: true
            onClicked: detailsDialog.made().show(banner.model.fullText)
        }
        Flow {
            visible: banner.model.showsActionRow
            width: parent.width
            spacing: 8
            Repeater {
                model: banner.extraActions.concat(banner.model.actions)
                delegate: ChatButton {
                    required property var modelData
                    kind: "tonal"
                    danger: true
                    icon: modelData.icon ?? ""
                    text: modelData.label ?? ""
                    enabled: modelData.enabled ?? true
                    implicitHeight: 32
                    onClicked: {
                        if (modelData.id === "reportToSupport") banner.model.reportToSupport()
                        else banner.actionRequested(modelData.id)
                    }
                }
            }
        }
    }
    BubbleAction {
        id: closeButton
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        icon: "close"
        size: 18
        label: banner.t.dismiss ?? ""
        tint: banner.foreground
        onActivated: banner.dismissed()
    }
    // Made when first asked for: most banners are dismissed unread.
    FileLoader {
        id: detailsDialog
        active: false
        file: "widgets/CompactErrorDetailsDialog.qml"
        initial: () => ({ parent: banner.Window.contentItem })
    }
}
