import QtQuick
import QtQuick.Controls
import Parvel.App

// The chat's export sheet: PDF and text, then Markdown, JSON, the note-vault
// format and the copy as Markdown. A tile closes the sheet and then acts; the
// exports anchor at the item given to openFor (the chat header), show a
// progress dialog while the file is built, and end in a toast.
Item {
    id: root
    property QtObject chatProvider: null
    property Item origin: null
    readonly property alias model: exportModel
    readonly property alias opened: sheet.opened

    function openFor(originItem) {
        root.origin = originItem
        sheet.open()
    }
    function close() { sheet.close() }

    ExportSheetModel { id: exportModel; chatProvider: root.chatProvider }
    ExportFileDialogs { bridge: exportModel.dialogs }

    Popup {
        id: sheet
        objectName: "exportSheet"
        parent: Overlay.overlay
        readonly property real parentHeight: parent ? parent.height : 600
        modal: true
        dim: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        width: Math.min(560, parent ? parent.width : 560)
        height: Math.min(column.implicitHeight + 24, parentHeight * 0.85)
        x: Math.round(((parent ? parent.width : 0) - width) / 2)
        y: parentHeight - height
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        background: BottomSheetSurface {
            radius: 16
            color: ThemeProvider.theme.surface
        }
        contentItem: Flickable {
            clip: true
            contentHeight: column.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: column
                width: parent.width
                topPadding: 12
                Rectangle { width: 40; height: 4; radius: 2; anchors.horizontalCenter: parent.horizontalCenter; color: Qt.rgba(0.5, 0.5, 0.5, 0.5) }
                Text {
                    x: 20
                    topPadding: 12
                    bottomPadding: 8
                    text: AppLocalizations.texts.exportAndShare ?? ""
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleMedium
                    font.weight: Font.DemiBold
                }
                Repeater {
                    model: exportModel.tiles
                    delegate: Column {
                        required property var modelData
                        width: column.width
                        Rectangle {
                            visible: modelData.dividerBefore
                            x: 16; width: parent.width - 32; height: 1
                            color: ThemeProvider.theme.outline
                            opacity: 0.3
                        }
                        GlassSettingsRow {
                            objectName: "exportTile_" + modelData.format
                            width: parent.width
                            icon: modelData.icon
                            title: AppLocalizations.current.text(modelData.labelKey)
                            subtitle: modelData.subtitle
                            onClicked: {
                                const format = modelData.format
                                sheet.close()
                                exportModel.activate(format, root.origin)
                            }
                        }
                    }
                }
            }
        }
    }

    // While a file is being built: a card with a spinner that a tap outside does not close.
    Popup {
        id: progress
        objectName: "exportProgress"
        parent: Overlay.overlay
        visible: exportModel.busy
        modal: true
        closePolicy: Popup.NoAutoClose
        x: Math.round(((parent ? parent.width : 0) - width) / 2)
        y: Math.round(((parent ? parent.height : 0) - height) / 2)
        padding: 24
        background: Rectangle { radius: 16; color: ThemeProvider.theme.surfaceContainerHighest }
        contentItem: Column {
            spacing: 14
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: progress.visible }
            Text {
                text: AppLocalizations.texts.exportingChat ?? ""
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
        }
    }
}
