import QtQuick
import QtQuick.Controls
import Parvel.App

// "Choose provider & model" for one group-chat participant: provider chips,
// then the chosen provider's models. OK hands the choice to `chosen`.
Popup {
    id: sheet
    objectName: "groupModelPickerSheet"
    property SettingsProvider settingsProvider: null
    readonly property GroupModelPickerModel model: pickerModel
    readonly property var t: AppLocalizations.texts
    readonly property var theme: ThemeProvider.theme
    signal chosen(string providerKind, string modelId, string cloudProviderId)
    function openPicker(cloudProviderId, providerKind, modelId) {
        pickerModel.open(cloudProviderId ?? "", providerKind ?? "", modelId ?? "")
        open()
    }
    onClosed: pickerModel.close()
    GroupModelPickerModel {
        id: pickerModel
        objectName: "groupModelPickerModel"
        settingsProvider: sheet.settingsProvider
    }
    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(520, (parent ? parent.width : 520) - 24)
    height: Math.min(body.implicitHeight + topPadding + bottomPadding, (parent ? parent.height : 700) - 24)
    x: ((parent ? parent.width : width) - width) / 2
    // A sheet from the bottom edge, its top corners rounded.
    y: (parent ? parent.height : height) - height
    padding: 18
    bottomPadding: 14
    background: Rectangle {
        radius: 20
        color: sheet.theme.surfaceContainerHigh
        border.width: 1
        border.color: sheet.theme.outlineVariant
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 20
            color: parent.color
        }
    }
    contentItem: Column {
        id: body
        spacing: 12
        Text {
            width: parent.width
            text: sheet.t.groupChatChooseProviderModel ?? ""
            wrapMode: Text.Wrap
            font.family: sheet.theme.fontFamily
            font.pixelSize: sheet.theme.titleMedium
            font.bold: true
            color: sheet.theme.onSurface
        }
        Flow {
            objectName: "groupPickerProviders"
            width: parent.width
            spacing: 8
            Repeater {
                model: pickerModel.providerRows
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    required property int index
                    readonly property bool selected: modelData.selected
                    width: chipLabel.implicitWidth + 28
                    height: 34
                    radius: 17
                    color: selected ? sheet.theme.secondaryContainer : "transparent"
                    border.width: 1
                    border.color: selected ? sheet.theme.secondaryContainer : sheet.theme.outline
                    Text {
                        id: chipLabel
                        anchors.centerIn: parent
                        text: chip.modelData.label
                        font.family: sheet.theme.fontFamily
                        font.pixelSize: sheet.theme.labelLarge
                        color: chip.selected ? sheet.theme.onSecondaryContainer : sheet.theme.onSurfaceVariant
                    }
                    TapHandler { onTapped: pickerModel.chooseProvider(chip.index) }
                    KeyTap { onActivated: pickerModel.chooseProvider(chip.index) }
                }
            }
        }
        Item {
            width: parent.width
            height: pickerModel.loading ? 72 : (pickerModel.modelRows.length === 0 ? emptyText.implicitHeight + 16 : list.height)
            BusyIndicator {
                anchors.centerIn: parent
                visible: pickerModel.loading
                running: visible
            }
            Text {
                id: emptyText
                objectName: "groupPickerEmpty"
                visible: !pickerModel.loading && pickerModel.modelRows.length === 0
                anchors.centerIn: parent
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.t.noModelsAvailableConnectLmStudio ?? ""
                font.family: sheet.theme.fontFamily
                font.pixelSize: sheet.theme.bodyMedium
                color: sheet.theme.error
            }
            ListView {
                id: list
                objectName: "groupPickerModels"
                visible: !pickerModel.loading && count > 0
                width: parent.width
                height: Math.min(contentHeight, (sheet.parent ? sheet.parent.height : 700) * 0.4)
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: pickerModel.modelRows
                ScrollBar.vertical: ScrollBar { }
                delegate: RadioDelegate {
                    id: row
                    required property var modelData
                    required property int index
                    width: ListView.view.width
                    checked: modelData.checked
                    onClicked: pickerModel.chooseModel(row.index)
                    background: Rectangle {
                        radius: 12
                        color: row.checked ? Qt.rgba(sheet.theme.primary.r, sheet.theme.primary.g, sheet.theme.primary.b, 0.14)
                                           : (row.hovered ? Qt.rgba(sheet.theme.onSurface.r, sheet.theme.onSurface.g,
                                                                    sheet.theme.onSurface.b, 0.06) : "transparent")
                    }
                    contentItem: Text {
                        rightPadding: row.indicator ? row.indicator.width + row.spacing : 0
                        text: row.modelData.label
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        font.family: sheet.theme.fontFamily
                        font.pixelSize: sheet.theme.bodyMedium
                        color: sheet.theme.onSurface
                    }
                }
            }
        }
        Row {
            width: parent.width
            spacing: 10
            readonly property real unit: (width - spacing) / 3
            PersonaPillButton {
                width: parent.unit
                variant: "outlined"
                text: sheet.t.cancel ?? ""
                onClicked: sheet.close()
            }
            PersonaPillButton {
                objectName: "groupPickerOk"
                width: parent.unit * 2
                text: sheet.t.ok ?? ""
                enabled: pickerModel.canConfirm
                onClicked: {
                    const r = pickerModel.resultMap()
                    sheet.close()
                    if (r.modelId !== undefined) sheet.chosen(r.providerKind, r.modelId, r.cloudProviderId)
                }
            }
        }
    }
}
