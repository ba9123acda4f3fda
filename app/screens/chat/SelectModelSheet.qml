import QtQuick
import QtQuick.Controls
import Parvel.App

// "Select model": the server's chat models in one tap. Loads the list only when
// the settings owner has none yet; a pick selects the model and closes the sheet.
// Opened by the chat screen and by the home screen before a new chat. Over the
// whole window: a centred dialog on tablet-class windows, else a bottom sheet.
Popup {
    id: sheet
    objectName: "selectModelSheet"
    property SettingsProvider settingsProvider: null
    property bool loading: true
    property var rows: []
    property bool picked: false
    signal finished(bool picked)
    readonly property bool dark: ThemeProvider.theme.dark

    function show() {
        picked = false
        loading = true
        rows = []
        open()
        sheetModel.load()
    }
    SelectModelSheetModel {
        id: sheetModel
        settingsProvider: sheet.settingsProvider
        onRowsReady: {
            sheet.rows = sheetModel.rows()
            sheet.loading = false
        }
    }

    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    parent: Overlay.overlay
    readonly property real windowWidth: parent ? parent.width : 560
    readonly property real windowHeight: parent ? parent.height : 600
    readonly property var layout: AdaptiveModal.layout(windowWidth, windowHeight, {}, surfaceColor, surfaceColor)
    readonly property bool asDialog: !layout.sheet
    readonly property color surfaceColor: dark ? Qt.rgba(0x12 / 255, 0x15 / 255, 0x1C / 255, 1)
                                               : Qt.rgba(0xF4 / 255, 0xF6 / 255, 0xFA / 255, 1)
    width: asDialog ? layout.maxWidth : windowWidth
    height: asDialog ? Math.min(windowHeight * 0.62, layout.maxHeight) : windowHeight * 0.62
    x: Math.round((windowWidth - width) / 2)
    y: asDialog ? Math.round((windowHeight - height) / 2) : windowHeight - height
    onClosed: finished(picked)
    function pick(modelId) {
        sheetModel.pick(modelId)
        picked = true
        close()
    }

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Item {
        BottomSheetSurface {
            visible: !sheet.asDialog
            anchors.fill: parent
            radius: 24
            color: sheet.surfaceColor
        }
        Rectangle {
            visible: sheet.asDialog
            anchors.fill: parent
            radius: sheet.layout.radius
            color: sheet.surfaceColor
        }
    }

    contentItem: Item {
        // The drag handle of the sheet; a dialog has none.
        Rectangle { visible: !sheet.asDialog; y: 12; width: 40; height: 4; radius: 2; anchors.horizontalCenter: parent.horizontalCenter; color: Qt.rgba(0.5, 0.5, 0.5, 0.5) }
        Text {
            id: title
            y: 28
            x: 20
            text: AppLocalizations.texts.selectModel ?? ""
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleLarge
            font.weight: Font.Bold
            color: ThemeProvider.theme.onSurface
        }
        BusyIndicator {
            visible: sheet.loading
            running: visible
            width: 28; height: 28
            anchors.centerIn: parent
        }
        Text {
            visible: !sheet.loading && sheet.rows.length === 0
            anchors.centerIn: parent
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: AppLocalizations.texts.noModelSelectedSubtitle ?? ""
            font.pixelSize: ThemeProvider.theme.bodyMedium
            color: ThemeProvider.theme.onSurfaceVariant
        }
        ListView {
            visible: !sheet.loading
            anchors.top: title.bottom
            anchors.topMargin: 12
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            x: 8
            width: parent.width - 16
            clip: true
            model: sheet.rows
            delegate: Item {
                required property var modelData
                required property int index
                objectName: "selectModelRow_" + modelData.id
                width: ListView.view.width
                height: 58
                Rectangle {
                    visible: index > 0
                    width: parent.width; height: 1
                    color: Qt.rgba(ThemeProvider.theme.outline.r, ThemeProvider.theme.outline.g, ThemeProvider.theme.outline.b, 0.08)
                }
                Rectangle {
                    anchors.fill: parent; anchors.margins: 2; radius: 12
                    color: rowHover.hovered ? Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.06) : "transparent"
                }
                Column {
                    x: 14
                    width: parent.width - 28
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text { textFormat: Text.PlainText; width: parent.width; text: modelData.title; elide: Text.ElideRight; font.pixelSize: ThemeProvider.theme.bodyLarge; font.weight: Font.DemiBold; color: ThemeProvider.theme.onSurface }
                    Text {
                        textFormat: Text.PlainText
                        visible: modelData.loaded || modelData.subtitle.length > 0
                        width: parent.width
                        elide: Text.ElideRight
                        text: modelData.loaded ? (AppLocalizations.texts.loaded ?? "") : modelData.subtitle
                        font.pixelSize: ThemeProvider.theme.bodySmall
                        font.weight: modelData.loaded ? Font.DemiBold : Font.Normal
                        color: modelData.loaded ? AppPalette.mint : ThemeProvider.theme.onSurfaceVariant
                    }
                }
                HoverHandler { id: rowHover; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: sheet.pick(modelData.id) }
                KeyTap { onActivated: sheet.pick(modelData.id) }
            }
        }
    }
}
