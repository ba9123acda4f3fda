import QtQuick
import QtQuick.Controls
import Parvel.App

// Opens a persona's profile over the window: a compact card on wide windows,
// a full page otherwise. The editor, face focus, sprites and memories it
// leads to open over it.
Popup {
    id: host
    objectName: "personaProfilePopup"
    property SettingsProvider settingsProvider: null
    property string personaId: ""
    readonly property real areaWidth: parent ? parent.width : 800
    readonly property real areaHeight: parent ? parent.height : 600
    property bool dialogForm: true

    function openFor(id) {
        if (!id || id.length === 0) return
        host.personaId = id
        host.dialogForm = AdaptiveLayout.isTabletClassLayout(host.areaWidth)
        // A fresh screen per opening: its palette check and sending state are its own.
        content.active = false
        content.active = true
        open()
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | (dialogForm ? Popup.CloseOnPressOutside : Popup.NoAutoClose)
    width: dialogForm ? Math.min(440, host.areaHeight * 0.92 * 5 / 7, host.areaWidth - 48) : host.areaWidth
    height: dialogForm ? width * 7 / 5 : host.areaHeight
    x: (host.areaWidth - width) / 2
    y: (host.areaHeight - height) / 2
    background: Item {}
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }
    onClosed: content.active = false

    // By file: the profile (and the picture effects it draws with) loads with
    // the first profile opened, not with every chat that can open one.
    contentItem: FileLoader {
        id: content
        active: false
        file: "screens/personas/PersonaProfileScreen.qml"
        initial: () => ({ settingsProvider: host.settingsProvider, personaId: host.personaId, dialog: host.dialogForm })
        Binding { target: content.item; property: "settingsProvider"; value: host.settingsProvider; when: content.item !== null }
        Binding { target: content.item; property: "personaId"; value: host.personaId; when: content.item !== null }
        Binding { target: content.item; property: "dialog"; value: host.dialogForm; when: content.item !== null }
        Connections {
            target: content.item
            ignoreUnknownSignals: true
            function onCloseRequested() { host.close() }
            function onEditRequested(id) { editor.openFor(id) }
            function onSpritesRequested(id) { sprites.openFor(id) }
            function onFocusRequested(source, fx, fy, scale) {
                focusLayer.source = source
                focusLayer.open()
                focusScreen.start(fx, fy, scale)
            }
            function onMemoriesRequested() { memories.open() }
        }
    }

    SystemPromptEditor { id: editor; settingsProvider: host.settingsProvider }
    PersonaSpritesPopup { id: sprites; settingsProvider: host.settingsProvider }
    Popup {
        id: focusLayer
        property string source: ""
        parent: Overlay.overlay
        modal: true
        padding: 0
        width: host.areaWidth
        height: host.areaHeight
        closePolicy: Popup.CloseOnEscape
        contentItem: AvatarFocusScreen {
            id: focusScreen
            source: focusLayer.source
            onCancelled: focusLayer.close()
            onDone: function(fx, fy, scale) {
                if (content.item) content.item.model.saveFocus(fx, fy, scale)
                focusLayer.close()
            }
        }
    }
    Popup {
        id: memories
        parent: Overlay.overlay
        modal: true
        padding: 0
        width: host.areaWidth
        height: host.areaHeight
        closePolicy: Popup.CloseOnEscape
        contentItem: Loader {
            active: memories.visible
            sourceComponent: MemoryScreen {
                settingsProvider: host.settingsProvider
                onCloseRequested: memories.close()
            }
        }
    }
}
