import QtQuick
import QtQuick.Controls
import Parvel.App

// The image-generation servers that phone image requests are passed to.
Column {
    id: section
    property DesktopHostScreenModel model: null
    spacing: 8
    DesktopHostSectionTitle {
        width: section.width
        title: "Image generation"
        hint: "Phone image requests (AUTOMATIC1111 /sdapi/ or ComfyUI paths) are proxied when a URL is set."
    }
    GlassSettingsCard {
        width: section.width
        padding: 14
        Column {
            width: parent.width
            spacing: 10
            Repeater {
                model: [
                    { key: "a1111", label: "AUTOMATIC1111 / Forge", placeholder: "http://127.0.0.1:7860" },
                    { key: "comfy", label: "ComfyUI", placeholder: "http://127.0.0.1:8188" }
                ]
                delegate: Column {
                    required property var modelData
                    width: parent ? parent.width : 0
                    spacing: 4
                    Text {
                        text: modelData.label
                        color: ThemeProvider.theme.onSurface
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodySmall
                        font.weight: Font.DemiBold
                    }
                    TextField {
                        objectName: "hostField_" + modelData.key
                        width: parent.width
                        placeholderText: modelData.placeholder
                        text: !section.model ? "" : modelData.key === "a1111" ? section.model.a1111Text
                                                                              : section.model.comfyText
                        selectByMouse: true
                        // The whole text goes to the service when editing ends.
                        onEditingFinished: {
                            if (!section.model) return
                            if (modelData.key === "a1111") section.model.setA1111Url(text)
                            else section.model.setComfyUiUrl(text)
                        }
                    }
                }
            }
        }
    }
}
