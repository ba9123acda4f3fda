import QtQuick
import QtQuick.Controls
import Parvel.App

// The model section's child: provider chips, the missing-model warning and the
// selected provider's models (a progress indicator while they load).
Column {
    id: picker
    property chatSettingsView view
    property QtObject dialogModel: null
    readonly property var t: AppLocalizations.texts
    readonly property bool active: picker.view.overrideModel

    width: parent ? parent.width : 300
    spacing: 10

    Text {
        text: picker.t.providerLabel ?? ""
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall + 1
        font.weight: Font.DemiBold
        color: ThemeProvider.theme.onSurfaceVariant
    }
    Flow {
        width: parent.width
        spacing: 8
        Repeater {
            model: picker.view.providerChips
            delegate: Rectangle {
                id: chip
                required property var modelData
                readonly property bool selected: modelData.selected
                readonly property color idle: ThemeProvider.theme.surfaceContainerHighest
                height: 32
                width: chipRow.implicitWidth + 24
                radius: 16
                opacity: picker.active ? 1 : 0.5
                color: selected ? ThemeProvider.theme.primary : Qt.rgba(idle.r, idle.g, idle.b, 0.45)
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    AppIcon {
                        name: chip.modelData.icon
                        size: 16
                        color: chip.selected ? ThemeProvider.theme.onPrimary : ThemeProvider.theme.onSurface
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: chip.modelData.label
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodySmall + 1
                        font.weight: Font.DemiBold
                        color: chip.selected ? ThemeProvider.theme.onPrimary : ThemeProvider.theme.onSurface
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TapHandler {
                    enabled: picker.active
                    onTapped: if (picker.dialogModel) picker.dialogModel.selectProvider(chip.modelData.id)
                }
            }
        }
    }
    Rectangle {
        visible: picker.view.modelUnavailable
        width: parent.width
        height: warning.implicitHeight + 20
        radius: 12
        color: ThemeProvider.theme.errorContainer
        Row {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            AppIcon { name: "warning_amber"; size: 18; color: ThemeProvider.theme.error }
            Text {
                id: warning
                width: picker.width - 62
                text: picker.t.modelNoLongerAvailable ?? ""
                wrapMode: Text.Wrap
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
                color: ThemeProvider.theme.onSurface
            }
        }
    }
    BusyIndicator {
        visible: picker.view.isLoadingModels
        running: visible
        width: 24; height: 24
    }
    Text {
        visible: !picker.view.isLoadingModels && picker.view.modelEntries.length === 0
        width: parent.width
        text: picker.view.emptyModelsText
        wrapMode: Text.Wrap
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall + 1
        color: ThemeProvider.theme.onSurfaceVariant
    }
    Rectangle {
        visible: !picker.view.isLoadingModels && picker.view.modelEntries.length > 0
        width: parent.width
        height: Math.min(220, list.contentHeight + 2)
        radius: 14
        color: "transparent"
        border.width: 1
        border.color: ThemeProvider.theme.outlineVariant
        clip: true
        ListView {
            id: list
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: picker.view.modelEntries
            delegate: Rectangle {
                id: row
                required property var modelData
                required property int index
                width: ListView.view.width
                height: 44
                color: modelData.selected ? Qt.rgba(ThemeProvider.theme.primaryContainer.r, ThemeProvider.theme.primaryContainer.g,
                                                    ThemeProvider.theme.primaryContainer.b, 0.35) : "transparent"
                Rectangle { visible: row.index > 0; width: parent.width; height: 1; color: ThemeProvider.theme.outlineVariant; opacity: 0.5 }
                AppIcon {
                    id: radio
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: row.modelData.selected ? "radio_button_checked" : "radio_button_unchecked"
                    size: 18
                    color: row.modelData.selected ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurfaceVariant
                }
                Column {
                    anchors.left: radio.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: row.modelData.title
                        elide: Text.ElideRight
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodyMedium
                        font.weight: row.modelData.selected ? Font.Bold : Font.Normal
                        color: ThemeProvider.theme.onSurface
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        visible: text.length > 0
                        text: row.modelData.subtitle
                        elide: Text.ElideRight
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.labelSmall
                        color: ThemeProvider.theme.onSurfaceVariant
                    }
                }
                TapHandler {
                    enabled: picker.active
                    onTapped: if (picker.dialogModel) picker.dialogModel.selectModel(row.modelData.id)
                }
            }
        }
    }
}
