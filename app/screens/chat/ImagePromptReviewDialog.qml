import QtQuick
import QtQuick.Controls
import Parvel.App

// Shows the image prompt for editing before a picture is made. `submitted` carries
// the trimmed text; a blank text submits nothing. Cancel, the close button, Escape
// and a tap on the barrier close it without an answer.
Popup {
    id: dialog
    property string prompt: ""
    signal submitted(string prompt)
    readonly property var t: AppLocalizations.texts
    readonly property bool dark: ThemeProvider.theme.dark
    readonly property color primary: ThemeProvider.theme.primary

    ImagePromptReviewModel {
        id: sizes
        screenHeight: dialog.parent ? dialog.parent.height : 800
        keyboardHeight: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
        fontSize: ThemeProvider.theme.bodyMedium
    }

    function submit() {
        const text = ImagePromptReviewModel.submitText(editor.text)
        if (text.length === 0) return
        dialog.submitted(text)
        dialog.close()
    }

    modal: true
    dim: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(520, (parent ? parent.width : 520) - 40)
    height: Math.min(implicitHeight, sizes.available)
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    onOpened: editor.forceActiveFocus()

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Item {
        GlassBlur { anchors.fill: parent; radius: 24; strength: 28 }
        Rectangle {
            anchors.fill: parent
            radius: 24
            readonly property color surface: ThemeProvider.theme.surface
            color: Qt.rgba(surface.r, surface.g, surface.b, dialog.dark ? 0.92 : 0.96)
            border.width: 1
            border.color: Qt.rgba(ThemeProvider.theme.outline.r, ThemeProvider.theme.outline.g, ThemeProvider.theme.outline.b, 0.14)
        }
    }

    contentItem: Column {
        spacing: 0
        Row {
            width: parent.width
            spacing: 12
            Rectangle {
                width: 42; height: 42; radius: 14
                color: Qt.rgba(ThemeProvider.theme.primaryContainer.r, ThemeProvider.theme.primaryContainer.g,
                               ThemeProvider.theme.primaryContainer.b, 0.55)
                AppIcon { anchors.centerIn: parent; name: "auto_awesome"; size: 22; color: dialog.primary }
            }
            Column {
                width: parent.width - 42 - 32 - 24
                spacing: 2
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    width: parent.width
                    text: dialog.t.reviewImagePrompt ?? ""
                    elide: Text.ElideRight
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleMedium
                    font.bold: true
                    color: ThemeProvider.theme.onSurface
                }
                Text {
                    width: parent.width
                    text: dialog.t.reviewPromptSubtitle ?? ""
                    wrapMode: Text.Wrap
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: ThemeProvider.theme.onSurfaceVariant
                }
            }
            Item {
                objectName: "reviewClose"
                width: 32; height: 32
                anchors.verticalCenter: parent.verticalCenter
                AppIcon { anchors.centerIn: parent; name: "close"; size: 20; color: ThemeProvider.theme.onSurfaceVariant }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: dialog.close() }
                KeyTap { onActivated: dialog.close() }
                ToolTipArea { text: dialog.t.close ?? "" }
            }
        }
        Item { width: 1; height: 16 }
        Item {
            id: editorBox
            width: parent.width
            height: sizes.editorHeight
            ScrollView {
                anchors.fill: parent
                TextArea {
                    id: editor
                    objectName: "promptEditor"
                    text: dialog.prompt
                    placeholderText: dialog.t.editImagePromptHint ?? ""
                    wrapMode: TextEdit.Wrap
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                    color: ThemeProvider.theme.onSurface
                    leftPadding: 14; rightPadding: 20; topPadding: 14; bottomPadding: 18
                    background: Rectangle {
                        radius: 16
                        color: Qt.rgba(ThemeProvider.theme.surfaceContainerHighest.r, ThemeProvider.theme.surfaceContainerHighest.g,
                                       ThemeProvider.theme.surfaceContainerHighest.b, dialog.dark ? 0.45 : 0.55)
                        border.width: editor.activeFocus ? 1.5 : 1
                        border.color: editor.activeFocus ? dialog.primary
                                      : Qt.rgba(ThemeProvider.theme.outline.r, ThemeProvider.theme.outline.g, ThemeProvider.theme.outline.b, 0.18)
                    }
                }
            }
            // The grip: drag it to make the editor taller or shorter.
            Canvas {
                id: grip
                objectName: "resizeGrip"
                width: 14; height: 14
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                readonly property color ink: Qt.rgba(ThemeProvider.theme.onSurfaceVariant.r, ThemeProvider.theme.onSurfaceVariant.g,
                                                     ThemeProvider.theme.onSurfaceVariant.b, dialog.dark ? 0.42 : 0.38)
                onInkChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 1.3
                    ctx.lineCap = "round"
                    ctx.strokeStyle = ink
                    for (let i = 0; i < 3; ++i) {
                        const d = 3 + 3.4 * i
                        ctx.beginPath()
                        ctx.moveTo(width - d, height - 1)
                        ctx.lineTo(width - 1, height - d)
                        ctx.stroke()
                    }
                }
                HoverHandler { cursorShape: Qt.SizeVerCursor }
                DragHandler {
                    target: null
                    xAxis.enabled: false
                    property real last: 0
                    onActiveChanged: last = 0
                    onTranslationChanged: {
                        sizes.dragBy(translation.y - last)
                        last = translation.y
                    }
                }
            }
        }
        Item { width: 1; height: 14 }
        Item {
            width: parent.width
            height: generateButton.height
            ChatButton {
                objectName: "reviewCancel"
                text: dialog.t.cancel ?? ""
                onClicked: dialog.close()
                anchors.left: parent.left
            }
            ChatButton {
                id: generateButton
                objectName: "reviewGenerate"
                kind: "filled"
                icon: "auto_awesome"
                text: dialog.t.generate ?? ""
                onClicked: dialog.submit()
                anchors.right: parent.right
            }
        }
    }
}
