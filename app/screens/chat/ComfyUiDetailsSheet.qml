import QtQuick
import QtQuick.Controls
import Parvel.App

// The details of a ComfyUI request as a bottom sheet: its values as chips, the
// prompt and the stored information as JSON, which can be copied. Drag the
// handle to resize it between 0.4 and 0.95 of the window's height.
Popup {
    id: sheet
    objectName: "comfyUiDetailsSheet"
    readonly property real parentHeight: parent ? parent.height : 600
    property real fraction: 0.7
    readonly property alias details: details

    function show(info) {
        details.info = info
        fraction = 0.7
        open()
    }

    ComfyUiDetailsModel { id: details }

    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(720, parent ? parent.width : 720)
    height: parentHeight * fraction
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: parentHeight - height
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: BottomSheetSurface {
        radius: 16
        color: ThemeProvider.theme.surface
    }

    component SheetLabel: Text {
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
        font.weight: Font.DemiBold
        color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.7)
    }

    contentItem: Item {
        Item {
            id: handle
            width: parent.width
            height: 20
            Rectangle { y: 8; width: 40; height: 4; radius: 2; anchors.horizontalCenter: parent.horizontalCenter; color: Qt.rgba(0.5, 0.5, 0.5, 0.5) }
            DragHandler {
                target: null
                xAxis.enabled: false
                property real startFraction: 0.7
                onActiveChanged: if (active) startFraction = sheet.fraction
                onTranslationChanged: {
                    if (sheet.parentHeight <= 0) return
                    sheet.fraction = Math.max(0.4, Math.min(0.95, startFraction - translation.y / sheet.parentHeight))
                }
            }
        }
        Flickable {
            id: scroller
            anchors.top: handle.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            contentHeight: body.implicitHeight + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Column {
                id: body
                x: 20
                width: scroller.width - 40
                spacing: 0
                Text {
                    text: AppLocalizations.texts.comfyUiDetailsTitle ?? ""
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleMedium
                    font.weight: Font.DemiBold
                    color: ThemeProvider.theme.onSurface
                }
                Item { width: 1; height: 12 }
                Flow {
                    objectName: "comfyDetailChips"
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: details.chips
                        delegate: Rectangle {
                            required property var modelData
                            width: Math.min(chipRow.implicitWidth + 16, body.width)
                            height: chipRow.implicitHeight + 10
                            radius: 8
                            clip: true
                            color: ThemeProvider.theme.surfaceContainerHigh
                            Row {
                                id: chipRow
                                x: 8
                                anchors.verticalCenter: parent.verticalCenter
                                Text {
                                    text: modelData.label + ": "
                                    font.family: ThemeProvider.theme.fontFamily
                                    font.pixelSize: ThemeProvider.theme.labelSmall
                                    font.weight: Font.DemiBold
                                    color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.55)
                                }
                                Text {
                                    text: modelData.value
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    width: Math.min(implicitWidth, body.width - 80)
                                    font.family: ThemeProvider.theme.fontFamily
                                    font.pixelSize: ThemeProvider.theme.labelSmall
                                    color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.9)
                                }
                            }
                        }
                    }
                }
                Column {
                    visible: details.prompt.length > 0
                    width: parent.width
                    Item { width: 1; height: 12 }
                    SheetLabel { text: AppLocalizations.texts.generatedImagesPrompt }
                    Item { width: 1; height: 4 }
                    TextEdit {
                        objectName: "comfyDetailPrompt"
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        text: details.prompt
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodySmall + 1
                        color: ThemeProvider.theme.onSurface
                    }
                }
                Item { width: 1; height: 16 }
                Item {
                    width: parent.width
                    height: copyButton.implicitHeight
                    SheetLabel { text: "Raw JSON"; anchors.verticalCenter: parent.verticalCenter }
                    Row {
                        id: copyButton
                        objectName: "comfyDetailCopy"
                        anchors.right: parent.right
                        spacing: 4
                        AppIcon { name: "content_copy"; size: 16; color: ThemeProvider.theme.primary; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            text: AppLocalizations.texts.comfyUiDetailsCopy ?? ""
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.labelLarge
                            color: ThemeProvider.theme.primary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        TapHandler {
                            onTapped: {
                                details.copyJson()
                                if (sheet.opened) GlassToast.show("check", AppLocalizations.texts.comfyUiDetailsCopied ?? "", ThemeProvider.theme.primary)
                            }
                        }
                    }
                }
                Item { width: 1; height: 4 }
                Rectangle {
                    width: parent.width
                    height: raw.implicitHeight + 20
                    radius: 8
                    color: ThemeProvider.theme.surfaceContainer
                    TextEdit {
                        id: raw
                        objectName: "comfyDetailRaw"
                        x: 10
                        y: 10
                        width: parent.width - 20
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAnywhere
                        textFormat: TextEdit.PlainText
                        text: details.rawText
                        font.family: "monospace"
                        font.pixelSize: ThemeProvider.theme.labelSmall
                        color: ThemeProvider.theme.onSurface
                    }
                }
            }
        }
    }
}
