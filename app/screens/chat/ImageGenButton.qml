import QtQuick
import QtQuick.Controls
import Parvel.App

// The picture action of a message: generate (or regenerate once pictures exist),
// then "Queued...", "Generating..." or a percentage with a cancel button while the
// chat engine's image queue works on it. Shown only when image generation is set up.
Item {
    id: button
    property ChatProvider chatProvider: null
    property SettingsProvider settingsProvider: null
    property string messageId: ""
    property color tint: ThemeProvider.theme.onSurface
    property real iconSize: 14

    readonly property alias face: model.face
    readonly property bool busy: face === ImageGenButtonModel.Queued || face === ImageGenButtonModel.Generating || face === ImageGenButtonModel.Progress
    // A picture can be asked for now (set up, and none made or waiting for this message).
    readonly property bool offered: model.ready && !busy
    readonly property color dimTint: Qt.rgba(tint.r, tint.g, tint.b, 0.7)
    // The open review dialog; closed without an answer when the button leaves the screen.
    property var review: null
    Component.onDestruction: if (review) review.close()

    visible: model.ready || busy
    width: visible ? (busy ? progressRow.width : idle.width) : 0
    height: visible ? (busy ? progressRow.height + 4 : idle.height) : 0

    ImageGenButtonModel {
        id: model
        chatProvider: button.chatProvider
        settingsProvider: button.settingsProvider
        messageId: button.messageId
    }

    function start() {
        const step = model.prepare()
        if (!step.ready) {
            if (step.banner.length > 0) GlassToast.show("cloud_off", step.banner, ThemeProvider.theme.error)
            return
        }
        if (!step.review) {
            model.generate(step.prompt)
            return
        }
        review = button.makeReview(step.prompt)
        if (review) review.open()
    }

    // The review dialog, from its file: most replies never ask for one.
    function makeReview(prompt) {
        const component = Qt.createComponent("ImagePromptReviewDialog.qml")
        const dialog = component.createObject(button.Overlay.overlay, { prompt: prompt })
        if (!dialog) {
            console.warn(component.errorString())
            return null
        }
        dialog.submitted.connect(function(text) { model.generate(text) })
        dialog.closed.connect(function() {
            button.review = null
            dialog.destroy()
        })
        return dialog
    }

    // The idle action and the progress row are made only while shown: every
    // reply has this button, and most installs never set image generation up.
    Loader {
        id: idle
        active: model.ready && !button.busy
        visible: active
        sourceComponent: BubbleAction {
            objectName: "imageGenIdle"
            icon: button.face === ImageGenButtonModel.Regenerate ? "image" : "auto_awesome"
            label: button.face === ImageGenButtonModel.Regenerate ? AppLocalizations.texts.imageGenRegenerateTooltip : AppLocalizations.texts.imageGenGenerateTooltip
            size: button.iconSize
            tint: button.tint
            onActivated: button.start()
        }
    }

    Loader {
        id: progressRow
        active: button.busy
        visible: active
        y: 4
        sourceComponent: Row {
            objectName: "imageGenProgress"
            spacing: 0
            ImageGenSpinner {
                size: 14
                color: button.dimTint
                value: button.face === ImageGenButtonModel.Progress ? model.progress : -1
                anchors.verticalCenter: parent.verticalCenter
            }
            Item { width: 6; height: 1 }
            Text {
                objectName: "imageGenLabel"
                text: model.label
                font.pixelSize: ThemeProvider.theme.labelSmall - 1
                font.family: ThemeProvider.theme.fontFamily
                color: button.dimTint
                anchors.verticalCenter: parent.verticalCenter
            }
            Item { width: 2; height: 1 }
            Item {
                objectName: "imageGenCancel"
                width: 32
                height: 32
                AppIcon {
                    anchors.centerIn: parent
                    name: "close"
                    size: 16
                    color: ThemeProvider.theme.error
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: model.cancel() }
                KeyTap { onActivated: model.cancel() }
                ToolTipArea { text: AppLocalizations.texts.cancel ?? "" }
            }
        }
    }
}
