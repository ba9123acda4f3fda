import QtQuick
import QtQuick.Controls
import Parvel.App

// One tool step in readable form: title by kind, the tool and server chips,
// pretty-printed arguments, search results as cards, result text, and Copy
// for the raw stored line. Opened with show(message) ({role, content}).
Popup {
    id: dialog
    objectName: "toolTraceDialog"

    property var message: ({})
    property var view: ({})
    // The window's size (the opener passes it).
    property real windowWidth: 600
    property real windowHeight: 800

    readonly property var t: AppLocalizations.texts
    readonly property color accent: view.accent === "tertiary" ? ThemeProvider.theme.tertiary : ThemeProvider.theme.primary

    function show(traceMessage) {
        message = traceMessage
        view = ToolTraceHelper.dialogContent(traceMessage)
        open()
    }
    function toneColor(tone) {
        if (tone === "tertiary") return ThemeProvider.theme.tertiary
        if (tone === "secondary") return ThemeProvider.theme.secondary
        return ThemeProvider.theme.primary
    }
    function tint(c, alpha) { return Qt.rgba(c.r, c.g, c.b, alpha) }

    modal: true
    width: windowWidth >= 600 ? 500 : windowWidth * 0.92
    height: Math.min(windowHeight * 0.75, windowHeight - 48, header.height + body.contentHeight + footer.height + 32)
    x: (windowWidth - width) / 2
    y: Math.max(24, (windowHeight - height) / 2)
    padding: 0

    background: Rectangle {
        radius: 16
        color: ThemeProvider.theme.surface
    }

    Rectangle {
        id: header
        width: parent.width
        height: headerRow.implicitHeight + 24
        radius: 16
        color: dialog.tint(dialog.accent, 0.08)
        Row {
            id: headerRow
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Rectangle {
                width: 32; height: 32; radius: 8
                color: dialog.tint(dialog.accent, 0.15)
                AppIcon { anchors.centerIn: parent; name: dialog.view.icon ?? "build"; size: 20; color: dialog.accent }
            }
            Text {
                objectName: "toolTraceTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: header.width - 32 - 10 - 16 - 48
                text: dialog.t[dialog.view.titleKey ?? ""] ?? ""
                elide: Text.ElideRight
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleMedium
                font.weight: Font.DemiBold
                color: ThemeProvider.theme.onSurface
            }
        }
        BubbleAction {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            icon: "close"
            size: 20
            label: dialog.t.close ?? ""
            tint: ThemeProvider.theme.onSurface
            onActivated: dialog.close()
        }
    }

    Flickable {
        id: body
        anchors.top: header.bottom
        anchors.bottom: footer.top
        width: parent.width
        contentHeight: content.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            x: 16
            y: 16
            width: body.width - 32
            spacing: 8

            Flow {
                visible: (dialog.view.chips ?? []).length > 0
                width: parent.width
                spacing: 8
                Repeater {
                    model: dialog.view.chips ?? []
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        readonly property color tone: dialog.toneColor(modelData.tone)
                        width: Math.min(content.width, chipRow.implicitWidth + 20)
                        height: chipRow.implicitHeight + 12
                        radius: 20
                        color: dialog.tint(tone, 0.1)
                        border.color: dialog.tint(tone, 0.25)
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 6
                            AppIcon { name: chip.modelData.icon; size: 14; color: chip.tone; anchors.verticalCenter: parent.verticalCenter }
                            Text {
                                textFormat: Text.PlainText
                                text: chip.modelData.text
                                elide: Text.ElideRight
                                width: Math.min(implicitWidth, content.width - 46)
                                font.family: ThemeProvider.theme.fontFamily
                                font.pixelSize: ThemeProvider.theme.bodyMedium
                                font.weight: Font.Medium
                                color: chip.tone
                            }
                        }
                    }
                }
            }

            Text {
                visible: (dialog.view.arguments ?? "").length > 0
                topPadding: 4
                text: dialog.t.arguments ?? ""
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                font.weight: Font.DemiBold
                color: ThemeProvider.theme.onSurfaceVariant
            }
            ToolTraceCodeBox {
                visible: (dialog.view.arguments ?? "").length > 0
                width: parent.width
                text: dialog.view.arguments ?? ""
            }

            Repeater {
                model: dialog.view.cards ?? []
                delegate: Rectangle {
                    id: card
                    objectName: "toolTraceCard"
                    required property var modelData
                    width: content.width
                    height: cardColumn.implicitHeight + 24
                    radius: 10
                    color: dialog.tint(ThemeProvider.theme.surfaceContainerHigh, 0.5)
                    border.color: dialog.tint(ThemeProvider.theme.outline, 0.12)
                    Column {
                        id: cardColumn
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 4
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: card.modelData.title
                            wrapMode: Text.Wrap
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodyMedium
                            font.weight: Font.DemiBold
                            color: ThemeProvider.theme.onSurface
                        }
                        Text {
                            textFormat: Text.PlainText
                            visible: text.length > 0
                            width: parent.width
                            text: card.modelData.snippet
                            wrapMode: Text.Wrap
                            lineHeight: 1.35
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodySmall
                            color: dialog.tint(ThemeProvider.theme.onSurface, 0.75)
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            topPadding: 2
                            text: card.modelData.url
                            elide: Text.ElideMiddle
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.labelSmall
                            font.underline: true
                            color: dialog.accent
                        }
                    }
                }
            }

            Repeater {
                model: dialog.view.blocks ?? []
                delegate: TextEdit {
                    required property var modelData
                    width: content.width
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    text: modelData
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: dialog.tint(ThemeProvider.theme.onSurface, 0.85)
                }
            }

            ToolTraceCodeBox {
                visible: (dialog.view.code ?? "").length > 0
                width: parent.width
                text: dialog.view.code ?? ""
            }
        }
    }

    Item {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width
        height: copyButton.implicitHeight + 16
        ChatButton {
            id: copyButton
            objectName: "toolTraceCopy"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            kind: "text"
            icon: "content_copy"
            text: dialog.t.copy ?? ""
            onClicked: {
                ToolTraceHelper.copyText(dialog.message.content ?? "")
                dialog.close()
                GlassToast.show("check_circle", dialog.t.copiedToClipboard ?? "")
            }
        }
    }
}
