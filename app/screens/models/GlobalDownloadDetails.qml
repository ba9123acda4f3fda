import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The live details of the download the pill shows: engine job, on-device
// model or LM Studio download (with its progress, speed, ETA and status rows).
Popup {
    id: sheet
    padding: 20
    background: DialogSurface {}
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    property GlobalDownloadFABModel viewModel: null
    readonly property var d: viewModel ? viewModel.detail : ({})
    modal: true
    width: Math.min(420, (parent ? parent.width : 420) - 32)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    onClosed: if (viewModel) viewModel.closeDetail()

    ColumnLayout {
        width: parent.width
        spacing: 8
        RowLayout {
            visible: sheet.d.finished !== true
            AppIcon {
                name: sheet.d.status === "ready" || sheet.d.status === "completed" ? "check_circle"
                      : (sheet.d.status === "failed" ? "error" : "download")
                size: 20
                color: sheet.d.status === "failed" ? ThemeProvider.theme.error
                       : (sheet.d.status === "ready" || sheet.d.status === "completed" ? AppPalette.successStrong : ThemeProvider.theme.primary)
            }
            Text {
                Layout.fillWidth: true
                text: sheet.d.title ?? ""
                font.bold: true
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleMedium
                wrapMode: Text.Wrap
                color: ThemeProvider.theme.onSurface
            }
        }
        Text {
            font: ThemeProvider.theme.font
            visible: sheet.d.finished === true
            text: sheet.d.text ?? ""
            color: ThemeProvider.theme.onSurface
        }
        LinearProgress {
            Layout.fillWidth: true
            visible: sheet.d.finished !== true
            indeterminate: (sheet.d.fraction ?? -1) < 0
            value: Math.max(0, sheet.d.fraction ?? 0)
        }
        Text {
            font: ThemeProvider.theme.font
            visible: sheet.d.finished !== true
            text: sheet.d.line ?? ""
            color: ThemeProvider.theme.onSurfaceVariant
        }
        Text {
            font: ThemeProvider.theme.font
            Layout.fillWidth: true
            visible: (sheet.d.error ?? "") !== ""
            text: sheet.d.error ?? ""
            wrapMode: Text.Wrap
            color: ThemeProvider.theme.error
        }
        Repeater {
            model: sheet.d.rows ?? []
            delegate: RowLayout {
                required property var modelData
                Layout.fillWidth: true
                Text { font: ThemeProvider.theme.font; text: modelData.label; color: ThemeProvider.theme.onSurfaceVariant }
                Item { Layout.fillWidth: true }
                Text { font: ThemeProvider.theme.font; text: modelData.value; color: ThemeProvider.theme.onSurface }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button {
                visible: sheet.d.canCancel === true
                text: AppLocalizations.current.text("cancel")
                onClicked: { sheet.viewModel.cancelDetail(); sheet.close() }
            }
            Button {
                text: AppLocalizations.current.text("close")
                onClicked: sheet.close()
            }
        }
    }
}
