import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The model information of one hub repository: downloads, likes, task,
// LM Studio badge, base model, licence and up to 12 tags.
Popup {
    id: info
    property HuggingFaceDownloadSheetModel hub: null
    readonly property var t: AppLocalizations.texts
    readonly property var theme: ThemeProvider.theme
    readonly property var details: hub ? hub.info : ({})
    modal: true
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(560, parent ? parent.width : 560)
    height: Math.round((parent ? parent.height : 600) * 0.55)
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: (parent ? parent.height : 0) - height
    background: Rectangle { radius: 24; color: info.theme.surfaceContainer }

    BusyIndicator {
        anchors.centerIn: parent
        visible: info.hub !== null && info.hub.infoLoading
        running: visible
    }
    Text {
        font: ThemeProvider.theme.font
        anchors.centerIn: parent
        width: parent.width
        visible: info.hub !== null && !info.hub.infoLoading && info.hub.infoError !== ""
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: info.hub ? info.hub.infoError : ""
        color: info.theme.error
    }
    Flickable {
        anchors.fill: parent
        visible: info.hub !== null && !info.hub.infoLoading && info.hub.infoError === ""
        contentHeight: column.implicitHeight
        clip: true
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 8
            Text {
                Layout.fillWidth: true
                text: info.details.title ?? ""
                wrapMode: Text.Wrap
                font.pixelSize: info.theme.titleLarge
                font.weight: Font.ExtraBold
                color: info.theme.onSurface
            }
            Text {
                Layout.fillWidth: true
                text: info.details.repoId ?? ""
                font.family: "monospace"
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: info.theme.onSurfaceVariant
            }
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: info.details.chips ?? []
                    delegate: HfSoftMetaChip {
                        required property string modelData
                        text: modelData
                    }
                }
            }
            Text {
                font: ThemeProvider.theme.font
                visible: text !== ""
                text: info.details.baseModel ?? ""
                color: info.theme.onSurface
            }
            Text {
                font: ThemeProvider.theme.font
                visible: text !== ""
                text: info.details.license ?? ""
                color: info.theme.onSurface
            }
            Text {
                visible: (info.details.tags ?? []).length > 0
                text: info.t.hfTagsSection ?? ""
                font.bold: true
                font.family: info.theme.fontFamily
                font.pixelSize: info.theme.bodyMedium
                color: info.theme.onSurface
            }
            Flow {
                Layout.fillWidth: true
                spacing: 4
                Repeater {
                    model: info.details.tags ?? []
                    delegate: HfSoftMetaChip {
                        required property string modelData
                        text: modelData
                    }
                }
            }
        }
    }
}
