import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// Chooses the engine of on-device models (llama.cpp or MLX) and frees the
// memory of the loaded model. Rules live in OnDeviceEngineSheetModel.
Popup {
    id: sheet
    padding: 20
    background: DialogSurface {}
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    property QtObject settingsProvider: null
    readonly property alias viewModel: engine
    // "Browse on-device models": the host opens the on-device models screen.
    signal browseRequested()
    modal: true
    width: Math.min(480, (parent ? parent.width : 480) - 32)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height - height - 16 : 0
    onOpened: engine.start()

    OnDeviceEngineSheetModel {
        id: engine
        settingsProvider: sheet.settingsProvider
        onCloseRequested: sheet.close()
        // Shown whatever opened the sheet: the message outlives it.
        onNotice: function(text, success) {
            if (success) GlassToast.show("check_circle", text, AppPalette.success)
            else GlassToast.show("error", text, ThemeProvider.theme.error)
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 10
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 36; height: 4; radius: 2
            color: ThemeProvider.theme.outlineVariant
        }
        RowLayout {
            Text {
                Layout.fillWidth: true
                text: "On-device engine"
                font.bold: true
                font.pixelSize: ThemeProvider.theme.titleMedium
                color: ThemeProvider.theme.onSurface
            }
            RoundButton {
                text: "✕"
                ToolTip.visible: hovered
                ToolTip.text: AppLocalizations.current.text("close")
                onClicked: sheet.close()
            }
        }
        Text {
            font: ThemeProvider.theme.font
            text: "Choose how models run on this device."
            color: ThemeProvider.theme.onSurfaceVariant
        }
        Repeater {
            model: engine.options
            delegate: Rectangle {
                required property var modelData
                Layout.fillWidth: true
                implicitHeight: 60
                radius: 12
                opacity: modelData.enabled ? 1 : 0.45
                color: modelData.selected ? ThemeProvider.theme.secondaryContainer : ThemeProvider.theme.surfaceContainer
                border.width: modelData.selected ? 2 : 1
                border.color: modelData.selected ? ThemeProvider.theme.primary : ThemeProvider.theme.outlineVariant
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text { text: modelData.title; font.bold: true; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodyMedium; color: ThemeProvider.theme.onSurface }
                        Text {
                            text: modelData.subtitle
                            font.pixelSize: ThemeProvider.theme.bodySmall
                            color: ThemeProvider.theme.onSurfaceVariant
                        }
                    }
                    AppIcon {
                        visible: modelData.selected
                        name: "check_circle"
                        size: 22
                        color: ThemeProvider.theme.primary
                    }
                }
                TapHandler {
                    enabled: modelData.enabled && !engine.busy
                    onTapped: engine.select(modelData.kind)
                }
                KeyTap {
                    enabled: modelData.enabled && !engine.busy
                    onActivated: engine.select(modelData.kind)
                }
            }
        }
        Button {
            flat: true
            text: AppLocalizations.current.text("browseOnDeviceModels")
            onClicked: { sheet.close(); sheet.browseRequested() }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: ThemeProvider.theme.outlineVariant }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "The model stays loaded in memory between messages so replies are fast. Unload it to free RAM/GPU memory; it reloads automatically on your next message."
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurfaceVariant
        }
        Button {
            flat: true
            enabled: !engine.busy
            text: "Unload model (free memory)"
            onClicked: engine.unloadModel()
        }
    }
}
