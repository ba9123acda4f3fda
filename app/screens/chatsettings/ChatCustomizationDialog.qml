import QtQuick
import QtQuick.Controls
import Parvel.App

// "Customize Chat": the open chat's wallpaper and its dimming, avatars, font
// and colours. Picked images are copied into the app's documents folder.
ChatSettingsFrame {
    id: dialog
    property QtObject chatProvider: null
    property QtObject settingsProvider: null
    readonly property chatCustomizationView v: look.view
    property string pickTarget: ""
    signal done(bool saved, string message)

    function openForCurrent() {
        look.open("")
        open()
    }
    function pickImage(target) {
        dialog.pickTarget = target
        imagePicker.open()
    }

    title: t.customizeChat ?? ""
    subtitle: t.overrideGlobalAppearance ?? ""
    icon: "palette"
    maxWidth: 440
    heightFraction: 0.86
    onSaveRequested: { dialog.saving = true; look.save() }

    ChatCustomizationDialogModel {
        id: look
        chatProvider: dialog.chatProvider
        settingsProvider: dialog.settingsProvider
        onFinished: function(saved, message) {
            dialog.saving = false
            dialog.done(saved, message)
            if (saved) dialog.close()
        }
    }

    SectionLabel { text: dialog.t.background ?? "" }
    CustomizationWallpaperCard { view: dialog.v; dialogModel: look; onPickRequested: dialog.pickImage("wallpaper") }
    Column {
        width: parent.width
        spacing: 4
        Row {
            width: parent.width
            spacing: 8
            AppIcon { name: "opacity"; size: 18; color: ThemeProvider.theme.onSurfaceVariant }
            Text {
                width: parent.width - 80
                text: dialog.t.darkOverlay ?? ""
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
                color: ThemeProvider.theme.onSurface
            }
            Text {
                text: dialog.v.overlayText
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
                font.weight: Font.DemiBold
                color: ThemeProvider.theme.primary
            }
        }
        Slider {
            width: parent.width
            from: 0; to: 100; stepSize: 5
            snapMode: Slider.SnapAlways
            enabled: !dialog.v.noWallpaper
            value: dialog.v.overlayOpacity
            onMoved: look.setOverlayOpacity(value)
        }
    }

    SectionLabel { text: "Avatars" }
    Row {
        width: parent.width
        spacing: 12
        CustomizationAvatarCard {
            width: (parent.width - 12) / 2
            label: dialog.t.userAvatar ?? ""
            icon: "person"
            imageUrl: dialog.v.userAvatarUrl
            custom: dialog.v.userAvatarCustom
            status: dialog.v.userAvatarStatus
            onPickRequested: dialog.pickImage("user")
            onClearRequested: look.clearAvatar("user")
        }
        CustomizationAvatarCard {
            width: (parent.width - 12) / 2
            label: dialog.t.assistantAvatar ?? ""
            icon: "smart_toy"
            imageUrl: dialog.v.assistantAvatarUrl
            custom: dialog.v.assistantAvatarCustom
            status: dialog.v.assistantAvatarStatus
            onPickRequested: dialog.pickImage("assistant")
            onClearRequested: look.clearAvatar("assistant")
        }
    }

    SectionLabel { text: "Chat Font" }
    CustomizationFontPicker {
        choices: look.fontChoices
        family: dialog.v.fontFamily
        onChosen: function(family) { look.setFontFamily(family) }
    }
    Text {
        width: parent.width
        text: "Preview: Hello! How can I assist you today?"
        wrapMode: Text.Wrap
        font.family: dialog.v.fontFamily.length > 0 ? dialog.v.fontFamily : "Inter"
        font.pixelSize: ThemeProvider.theme.bodyMedium + 1
        font.weight: Font.DemiBold
        color: ThemeProvider.theme.onSurface
    }

    SectionLabel { text: dialog.t.colorsSection ?? "" }
    Repeater {
        // An unset colour shows what the chat's bubbles draw without one: the
        // theme's bubble colours (MessageBubble), not its primary and surface.
        model: [{ id: "userBubble", label: dialog.t.userBubble ?? "", fallback: ThemeProvider.theme.userBubbleColor },
                { id: "userText", label: dialog.t.userText ?? "", fallback: ThemeProvider.theme.userBubbleTextColor },
                { id: "assistantBubble", label: dialog.t.assistantBubble ?? "", fallback: ThemeProvider.theme.assistantBubbleColor },
                { id: "assistantText", label: dialog.t.assistantText ?? "", fallback: ThemeProvider.theme.assistantBubbleTextColor }]
        delegate: CustomizationColorRow {
            required property var modelData
            label: modelData.label
            rowId: modelData.id
            colour: dialog.v[modelData.id + "Color"]
            fallback: modelData.fallback
            resetTip: dialog.t.resetToDefault ?? ""
            onPickRequested: { colours.target = modelData.id; colours.open() }
            onResetRequested: look.resetColor(modelData.id)
        }
    }

    AppFileDialog {
        id: imagePicker
        nameFilters: ["Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"]
        onAccepted: {
            if (dialog.pickTarget === "wallpaper") look.pickWallpaper(selectedFile)
            else look.pickAvatar(dialog.pickTarget, selectedFile)
        }
    }
    CustomizationColorPicker {
        id: colours
        property string target: ""
        parent: dialog.parent
        swatches: look.palette
        onPicked: function(argb) { look.setColor(colours.target, argb) }
    }

    component SectionLabel: Text {
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall + 1
        font.weight: Font.Bold
        color: ThemeProvider.theme.onSurfaceVariant
    }
}
