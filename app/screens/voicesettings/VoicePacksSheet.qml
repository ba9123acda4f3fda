import QtQuick
import QtQuick.Controls
import Parvel.App

// The voice packs sheet: one row per language with its download, progress or
// delete control, and the last error. Controls are disabled while a pack downloads.
Item {
    id: sheet
    property var modal: null
    property VoiceSettingsModel voice: null
    signal deleteRequested(string languageId)
    readonly property var packs: voice ? voice.packs : ({})
    readonly property var rows: voice ? (voice.packs, voice.packRows()) : []
    readonly property bool busy: packs.downloading === true

    implicitWidth: 560
    implicitHeight: Math.min(column.implicitHeight + 40, (Window.height > 0 ? Window.height : 800) * 0.68)

    Flickable {
        anchors.fill: parent
        anchors.margins: 20
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            width: parent.width
            spacing: 8
            Text {
                width: parent.width
                text: AppLocalizations.current.text("voiceTtsLanguagePacks")
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleLarge
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: AppLocalizations.current.text("voiceTtsLanguagePacksHint")
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
            }
            Repeater {
                model: sheet.rows
                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index
                    width: column.width
                    implicitHeight: Math.max(56, texts.implicitHeight + 20)
                    Rectangle {
                        visible: row.index > 0
                        x: 52
                        width: parent.width - 52
                        height: 1
                        color: ThemeProvider.theme.outlineVariant
                        opacity: 0.45
                    }
                    Item {
                        id: lead
                        width: 40; height: 40
                        anchors.verticalCenter: parent.verticalCenter
                        BusyIndicator {
                            visible: row.modelData.active === true
                            running: visible
                            anchors.centerIn: parent
                            width: 26; height: 26
                        }
                        Rectangle {
                            visible: row.modelData.active !== true
                            anchors.fill: parent
                            radius: 12
                            readonly property color tint: row.modelData.ready === true ? AppPalette.success
                                                                                       : ThemeProvider.theme.primary
                            color: Qt.rgba(tint.r, tint.g, tint.b, 0.14)
                            AppIcon {
                                anchors.centerIn: parent
                                name: row.modelData.ready === true ? "check" : "language"
                                size: 22
                                color: parent.tint
                            }
                        }
                    }
                    Column {
                        id: texts
                        x: lead.width + 12
                        width: trailing.x - x - 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Text {
                            width: parent.width
                            text: row.modelData.title
                            elide: Text.ElideRight
                            color: ThemeProvider.theme.onSurface
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodyMedium
                            font.weight: Font.DemiBold
                        }
                        Text {
                            width: parent.width
                            text: row.modelData.subtitle
                            wrapMode: Text.Wrap
                            color: ThemeProvider.theme.onSurfaceVariant
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodySmall
                        }
                        LinearProgress {
                            visible: row.modelData.active === true
                            width: parent.width
                            indeterminate: !(sheet.packs.progress > 0)
                            value: sheet.packs.progress ?? 0
                        }
                    }
                    Item {
                        id: trailing
                        width: row.modelData.trailing === "download" ? downloadButton.implicitWidth
                                                                      : row.modelData.trailing === "delete" ? 40 : 0
                        height: 40
                        x: row.width - width
                        anchors.verticalCenter: parent.verticalCenter
                        Button {
                            id: downloadButton
                            objectName: "packDownload"
                            visible: row.modelData.trailing === "download"
                            anchors.verticalCenter: parent.verticalCenter
                            highlighted: true
                            enabled: !sheet.busy
                            text: AppLocalizations.current.text("download")
                            onClicked: sheet.voice.startKokoroDownload(row.modelData.id)
                        }
                        ToolButton {
                            objectName: "packDelete"
                            visible: row.modelData.trailing === "delete"
                            anchors.fill: parent
                            enabled: !sheet.busy
                            ToolTip.visible: hovered
                            ToolTip.text: AppLocalizations.current.text("voiceKokoroDeleteModel")
                            onClicked: sheet.deleteRequested(row.modelData.id)
                            AppIcon { anchors.centerIn: parent; name: "delete"; size: 22; color: ThemeProvider.theme.error }
                        }
                    }
                }
            }
            Text {
                visible: (sheet.packs.error ?? "").length > 0
                width: parent.width
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                text: sheet.packs.error ?? ""
                color: ThemeProvider.theme.error
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
            }
        }
    }
}
