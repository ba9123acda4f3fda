import QtQuick
import QtQuick.Controls
import Parvel.App

// Asks for a provider and a model before a chat can start. Only "Cancel" and
// "Continue" close it; `finished` says which.
ChatDialogFrame {
    id: dialog
    property SettingsProvider settingsProvider: null
    signal finished(bool confirmed)
    readonly property var t: AppLocalizations.texts
    title: t.setupDialogTitle ?? ""
    icon: "tune"
    maxWidth: 460
    closePolicy: Popup.NoAutoClose
    onOpened: { setup.settingsProvider = dialog.settingsProvider; setup.begin() }

    ProviderModelSetupModel {
        id: setup
        onFinished: function(confirmed) { dialog.close(); dialog.finished(confirmed) }
    }
    component Label: Text {
        color: ThemeProvider.theme.onSurfaceVariant
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall + 1
        font.weight: Font.DemiBold
    }

    Text {
        width: parent.width
        text: dialog.t.setupDialogBody ?? ""
        wrapMode: Text.Wrap
        color: ThemeProvider.theme.onSurface
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
    }
    Label { text: dialog.t.setupDialogProvider ?? "" }
    Flow {
        width: parent.width
        spacing: 8
        Repeater {
            model: setup.providerChips
            delegate: ChatButton {
                required property var modelData
                kind: modelData.selected ? "filled" : "outlined"
                text: modelData.label
                onClicked: setup.selectProvider(modelData.kind)
            }
        }
    }
    Label { text: dialog.t.setupDialogModel ?? "" }
    WizardSpinner {
        visible: setup.loading
        size: 20
        color: ThemeProvider.theme.primary
    }
    Text {
        visible: !setup.loading && setup.modelOptions.length === 0
        width: parent.width
        text: setup.emptyText
        wrapMode: Text.Wrap
        color: ThemeProvider.theme.error
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall + 1
    }
    ListView {
        visible: !setup.loading && setup.modelOptions.length > 0
        width: parent.width
        height: Math.min(280, contentHeight)
        clip: true
        model: setup.modelOptions
        delegate: Rectangle {
            required property var modelData
            width: ListView.view ? ListView.view.width : 0
            height: optionColumn.implicitHeight + 16
            radius: 10
            color: modelData.selected ? Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.14) : "transparent"
            AppIcon {
                id: radio
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                name: modelData.selected ? "radio_button_checked" : "radio_button_unchecked"
                size: 20
                color: ThemeProvider.theme.primary
            }
            Column {
                id: optionColumn
                anchors.left: radio.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                Text { width: parent.width; text: modelData.label; maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight; color: ThemeProvider.theme.onSurface; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodyMedium }
                Text { visible: modelData.status.length > 0; text: modelData.status; color: ThemeProvider.theme.onSurfaceVariant; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodySmall }
            }
            TapHandler { onTapped: setup.selectModel(modelData.value) }
            KeyTap { onActivated: setup.selectModel(modelData.value) }
        }
    }
    actions: [
        ChatButton { kind: "filled"; text: dialog.t.continueAction ?? ""; enabled: setup.canContinue; onClicked: setup.confirm() },
        ChatButton { text: dialog.t.cancel ?? ""; onClicked: setup.cancel() }
    ]
}
