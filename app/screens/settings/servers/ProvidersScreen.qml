import QtQuick
import QtQuick.Controls
import Parvel.App

// "Servers": every saved server, the one in use marked; switch, add, rename,
// edit or delete. Holds no state of its own.
GlassSettingsScaffold {
    id: screen
    property SettingsProvider settingsProvider: null
    title: AppLocalizations.current.text("serversTitle")

    ServersModel {
        id: servers
        settingsProvider: screen.settingsProvider
        onMessage: function(text, tone) { GlassToast.show(tone === "error" ? "error" : "info", text) }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: list.implicitHeight + 100
        clip: true
        Column {
            id: list
            x: 16; y: 8
            width: parent.width - 32
            spacing: 10
            Text {
                visible: servers.allRows.length === 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: AppLocalizations.current.text("serversEmpty")
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
            Repeater {
                model: servers.allRows
                delegate: ServerTile {
                    required property var modelData
                    row: modelData
                    width: list.width
                    onActivate: servers.activate(modelData.id)
                    onRenameRequested: renameDialog.openFor(modelData.id, modelData.title)
                    onEditRequested: screen.edit(modelData.id)
                    onDeleteRequested: {
                        deleteDialog.profileId = modelData.id
                        deleteDialog.message = servers.deleteConfirmationText(modelData.id)
                        deleteDialog.open()
                    }
                }
            }
        }
    }
    ChatButton {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        x: 16
        width: parent.width - 32
        kind: "filled"
        icon: "add"
        text: AppLocalizations.current.text("serversAdd")
        onClicked: addSheet.open()
    }

    function edit(id) {
        const target = servers.editTarget(id)
        if (target.target) {
            connectSheet.openFor(target.target, target.id)
        } else if (servers.isOnDevice(id)) {
            // The on-device server becomes the active one; the sheet then picks its engine.
            servers.activate(id)
            engineSheet.made().open()
        }
    }
    // The engine sheet and the on-device models it leads to belong to this
    // screen, so "Engine" works whatever opened it.
    FileLoader {
        id: engineSheet
        objectName: "serversEngineSheet"
        active: false
        file: "screens/models/OnDeviceEngineSheet.qml"
        initial: () => ({ parent: screen.Overlay.overlay, settingsProvider: screen.settingsProvider })
        Binding { target: engineSheet.item; property: "settingsProvider"; value: screen.settingsProvider; when: engineSheet.item !== null }
        Connections {
            target: engineSheet.item
            function onBrowseRequested() { localModelsPage.active = true }
        }
    }
    FileLoader {
        id: localModelsPage
        objectName: "serversLocalModelsPage"
        parent: screen
        anchors.fill: parent
        z: 20
        active: false
        file: "screens/models/LocalModelsScreen.qml"
        initial: () => ({ settingsProvider: screen.settingsProvider })
        Binding { target: localModelsPage.item; property: "settingsProvider"; value: screen.settingsProvider; when: localModelsPage.item !== null }
        Connections {
            target: localModelsPage.item
            function onBack() { localModelsPage.active = false }
        }
    }

    ServerRenameDialog { id: renameDialog; onRenamed: function(id, name) { servers.rename(id, name) } }
    ServerDeleteDialog {
        id: deleteDialog
        property string profileId: ""
        onConfirmed: servers.deleteServer(profileId)
    }
    AddServerSheet { id: addSheet; onChosen: function(target) { connectSheet.openFor(target, "") } }
    ServerConnectSheet { id: connectSheet; settingsProvider: screen.settingsProvider }
}
