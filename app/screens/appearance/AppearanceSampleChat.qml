import QtQuick
import Parvel.App

// A sample of the chat in the chosen text size and layout; its buttons only
// say they were tapped.
Column {
    id: sample
    property appearancePageView view
    readonly property real fontSize: view.fontSize
    readonly property real iconSize: view.iconSize
    readonly property color iconColor: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.7)
    spacing: 8
    topPadding: 8
    bottomPadding: 8

    function tapped(label) {
        GlassToast.dismiss()
        GlassToast.show("info", AppLocalizations.current.format("appearanceActionTapped", { action: label }))
    }

    Text { text: AppLocalizations.current.text("previewLabel"); font.pixelSize: ThemeProvider.theme.labelMedium; color: ThemeProvider.theme.onSurfaceVariant }
    Item {
        visible: sample.view.fullWidthAssistant
        width: sample.width
        height: userBubble.height
        Rectangle {
            id: userBubble
            anchors.right: parent.right
            width: Math.min(240, userText.implicitWidth + 28)
            height: userText.implicitHeight + 20
            radius: 18
            color: ThemeProvider.theme.primary
            Text { id: userText; x: 14; y: 10; width: Math.min(212, implicitWidth); wrapMode: Text.Wrap; text: AppLocalizations.current.text("previewUserMessage"); font.pixelSize: sample.fontSize; lineHeight: 1.35; color: ThemeProvider.theme.onPrimary }
        }
    }
    Text {
        visible: sample.view.fullWidthAssistant
        width: sample.width
        wrapMode: Text.Wrap
        text: AppLocalizations.current.text("welcomeWizardAppearancePreviewMessage")
        font.pixelSize: sample.fontSize
        lineHeight: 1.45
        color: ThemeProvider.theme.onSurface
    }
    Row {
        visible: sample.view.fullWidthAssistant
        spacing: 8
        BubbleAction { icon: "content_copy"; label: AppLocalizations.current.text("copy"); size: sample.iconSize; tint: sample.iconColor; onActivated: sample.tapped(label) }
        BubbleAction { icon: "more_horiz"; label: AppLocalizations.texts.moreTooltip; size: sample.iconSize; tint: sample.iconColor; onActivated: sample.tapped(label) }
    }
    Rectangle {
        visible: !sample.view.fullWidthAssistant
        width: sample.width
        height: bubbleColumn.implicitHeight + 28
        radius: 18
        color: ThemeProvider.theme.surfaceContainerHighest
        border.color: ThemeProvider.theme.outlineVariant
        Column {
            id: bubbleColumn
            x: 14; y: 14
            width: parent.width - 28
            spacing: 8
            Text { width: parent.width; wrapMode: Text.Wrap; text: AppLocalizations.current.text("welcomeWizardAppearancePreviewMessage"); font.pixelSize: sample.fontSize; lineHeight: 1.45; color: ThemeProvider.theme.onSurface }
            Row {
                anchors.right: parent.right
                spacing: 8
                BubbleAction { icon: "content_copy"; label: AppLocalizations.current.text("copy"); size: sample.iconSize; tint: sample.iconColor; onActivated: sample.tapped(label) }
                BubbleAction { icon: "volume_up"; label: AppLocalizations.current.text("readAloud"); size: sample.iconSize; tint: sample.iconColor; onActivated: sample.tapped(label) }
                BubbleAction { icon: "refresh"; label: AppLocalizations.current.text("regenerate"); size: sample.iconSize; tint: sample.iconColor; onActivated: sample.tapped(label) }
            }
        }
    }
}
