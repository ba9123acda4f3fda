import QtQuick
import QtQuick.Controls
import Parvel.App

// The note dialog, the delete confirmation and the scope, persona and category
// pickers of the Memories page. Each is made on its first use. The note
// dialog waits for the store: on failure it stays open with its text.
Item {
    id: dialogs
    property MemoryScreenModel model: null
    property var colorOf: function(key) { return ThemeProvider.theme.primary }

    function text(key) { return AppLocalizations.current.text(key) }

    function newNote() {
        const d = dialogs.model.newNoteDefaults()
        noteLoader.active = true
        noteLoader.item.openWith("", "", d.category, d.scope, d.personaId)
    }
    function editNote(id, content, category, scope, personaId) {
        noteLoader.active = true
        noteLoader.item.openWith(id, content, category, scope, personaId)
    }
    // `done(scope, personaId)` runs on a choice; dismissing runs nothing.
    function pickScope(title, subtitle, currentScope, currentPersona, done) {
        scopeLoader.active = true
        scopeLoader.item.openWith(title, subtitle, currentScope, currentPersona, done)
    }
    function pickCategory(done) {
        categoryLoader.active = true
        categoryLoader.item.openWith(done)
    }
    function confirmDelete(ids) {
        deleteLoader.active = true
        deleteLoader.item.openWith(ids)
    }

    Loader {
        id: noteLoader
        active: false
        sourceComponent: ThemedDialog {
            id: note
            objectName: "memoryNoteDialog"
            property string memoryId: ""
            property string category: "general"
            property string scope: "global"
            property string personaId: ""
            property string failure: ""
            property bool waiting: false
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(480, (parent ? parent.width : 480) - 32)
            modal: true
            title: memoryId.length > 0 ? dialogs.text("memoryEditNote") : dialogs.text("memoryNewNote")

            function openWith(id, content, category, scope, personaId) {
                note.memoryId = id
                field.text = content
                note.category = category
                note.scope = scope
                note.personaId = personaId
                note.failure = ""
                note.waiting = false
                note.open()
                field.forceActiveFocus()
            }
            function save() {
                if (field.text.trim().length === 0 || note.waiting) return
                note.failure = ""
                note.waiting = true
                if (note.memoryId.length > 0)
                    dialogs.model.editMemory(note.memoryId, field.text, note.category, note.scope, note.personaId)
                else
                    dialogs.model.addMemory(field.text, note.category, note.scope, note.personaId)
            }
            Connections {
                target: dialogs.model
                function onFinished(operation, ok, message) {
                    if (!note.waiting || (operation !== "add" && operation !== "edit")) return
                    note.waiting = false
                    if (ok) note.close()
                    else note.failure = message
                }
            }

            contentItem: Column {
                spacing: 12
                ScrollView {
                    width: parent.width
                    height: Math.min(field.implicitHeight, 4 * 24 + 16)
                    TextArea {
                        id: field
                        objectName: "memoryNoteField"
                        wrapMode: TextArea.Wrap
                        placeholderText: note.memoryId.length > 0 ? "" : dialogs.text("memoryNoteHint")
                        inputMethodHints: Qt.ImhNone
                    }
                }
                Text {
                    text: dialogs.text("category")
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.labelMedium
                }
                ComboBox {
                    id: categoryBox
                    objectName: "memoryNoteCategory"
                    width: parent.width
                    model: dialogs.model ? dialogs.model.categories : []
                    textRole: "label"
                    valueRole: "key"
                    currentIndex: Math.max(0, indexOfValue(note.category))
                    displayText: dialogs.model ? dialogs.model.categoryLabel(note.category) : ""
                    onActivated: note.category = currentValue
                }
                Button {
                    objectName: "memoryNoteVisibility"
                    width: parent.width
                    flat: true
                    text: dialogs.text("memoryVisibility") + ": " +
                          (dialogs.model ? dialogs.model.visibilityLabel(note.scope, note.personaId) : "")
                    icon.name: "chevron_right"
                    onClicked: dialogs.pickScope(dialogs.text("memoryVisibility"), "", note.scope, note.personaId,
                                                 function(s, p) { note.scope = s; note.personaId = p })
                }
                Text {
                    objectName: "memoryNoteFailure"
                    visible: note.failure.length > 0
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: note.failure
                    color: ThemeProvider.theme.error
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                }
            }
            footer: Item {
                implicitHeight: noteButtons.implicitHeight + 16
                Row {
                    id: noteButtons
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    spacing: 8
                    ChatButton { objectName: "memoryNoteCancel"; text: dialogs.text("cancel"); onClicked: note.close() }
                    ChatButton {
                        objectName: "memoryNoteSave"
                        kind: "filled"
                        text: dialogs.text("save")
                        enabled: !note.waiting
                        onClicked: note.save()
                    }
                }
            }
        }
    }

    Loader {
        id: deleteLoader
        active: false
        sourceComponent: ThemedDialog {
            id: confirm
            objectName: "memoryDeleteDialog"
            property var ids: []
            property bool waiting: false
            property string failure: ""
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(440, (parent ? parent.width : 440) - 32)
            modal: true
            title: ids.length > 1 ? AppLocalizations.current.format("deleteMemoriesCount", { count: ids.length })
                                  : dialogs.text("deleteMemory")

            function openWith(list) {
                confirm.ids = list
                confirm.failure = ""
                confirm.waiting = false
                confirm.open()
            }
            Connections {
                target: dialogs.model
                function onFinished(operation, ok, message) {
                    if (!confirm.waiting || (operation !== "delete" && operation !== "bulkDelete")) return
                    confirm.waiting = false
                    if (ok) confirm.close()
                    else confirm.failure = message
                }
            }
            contentItem: Column {
                spacing: 8
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: confirm.ids.length > 1 ? dialogs.text("deleteMemoriesConfirm")
                          : AppLocalizations.current.format("removeMemoryConfirm",
                                { text: dialogs.model && confirm.ids.length === 1 ? dialogs.model.contentOf(confirm.ids[0]) : "" })
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                }
                Text {
                    visible: confirm.failure.length > 0
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: confirm.failure
                    color: ThemeProvider.theme.error
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                }
            }
            footer: Item {
                implicitHeight: deleteButtons.implicitHeight + 16
                Row {
                    id: deleteButtons
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    spacing: 8
                    ChatButton { objectName: "memoryDeleteCancel"; text: dialogs.text("cancel"); onClicked: confirm.close() }
                    ChatButton {
                        objectName: "memoryDeleteConfirm"
                        kind: "filled"
                        danger: true
                        text: dialogs.text("delete")
                        enabled: !confirm.waiting
                        onClicked: {
                            confirm.waiting = true
                            // A card's own delete leaves any selection alone.
                            if (dialogs.model.selectionMode) dialogs.model.bulkDelete()
                            else dialogs.model.deleteMemory(confirm.ids[0])
                        }
                    }
                }
            }
        }
    }

    Loader {
        id: scopeLoader
        active: false
        sourceComponent: Popup {
            id: scopeSheet
            objectName: "memoryScopePicker"
            property string title: ""
            property string subtitle: ""
            property string current: ""
            property string currentPersona: ""
            property var done: null
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(440, (parent ? parent.width : 440) - 32)
            modal: true
            padding: 16

            function openWith(title, subtitle, current, persona, done) {
                scopeSheet.title = title
                scopeSheet.subtitle = subtitle
                scopeSheet.current = current
                scopeSheet.currentPersona = persona
                scopeSheet.done = done
                scopeSheet.open()
            }
            function choose(scope) {
                const done = scopeSheet.done
                scopeSheet.close()
                if (scope === "global") {
                    done("global", "")
                    return
                }
                personaLoader.active = true
                personaLoader.item.openWith(scopeSheet.currentPersona, function(persona) { done(scope, persona) })
            }
            contentItem: Column {
                spacing: 6
                Text {
                    text: scopeSheet.title
                    font.weight: Font.Bold
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleMedium
                    color: ThemeProvider.theme.onSurface
                }
                Text {
                    visible: scopeSheet.subtitle.length > 0
                    width: parent.width
                    elide: Text.ElideRight
                    text: scopeSheet.subtitle
                    color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                   ThemeProvider.theme.onSurface.b, 0.6)
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                }
                Repeater {
                    model: [{ key: "global", sub: "memoryScopeGlobalSubtitle" },
                            { key: "private", sub: "memoryScopePrivateSubtitle" },
                            { key: "lore", sub: "memoryScopeLoreSubtitle" }]
                    MemoryPickerRow {
                        required property var modelData
                        objectName: "memoryScopeRow_" + modelData.key
                        width: parent.width
                        icon: dialogs.model ? dialogs.model.scopeIcon(modelData.key) : ""
                        accent: dialogs.colorOf(dialogs.model ? dialogs.model.scopeColorKey(modelData.key) : "primary")
                        title: dialogs.model ? dialogs.model.scopeLabel(modelData.key) : ""
                        subtitle: dialogs.text(modelData.sub)
                        checked: scopeSheet.current === modelData.key
                        onTapped: scopeSheet.choose(modelData.key)
                    }
                }
            }
        }
    }

    Loader {
        id: personaLoader
        active: false
        sourceComponent: Popup {
            id: personaSheet
            objectName: "memoryPersonaPicker"
            property string current: ""
            property var done: null
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(440, (parent ? parent.width : 440) - 32)
            modal: true
            padding: 16
            function openWith(current, done) {
                personaSheet.current = current
                personaSheet.done = done
                personaSheet.open()
            }
            contentItem: Column {
                spacing: 6
                Text {
                    text: dialogs.text("memoryPickPersona")
                    font.weight: Font.Bold
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleMedium
                    color: ThemeProvider.theme.onSurface
                }
                Text {
                    objectName: "memoryNoPersonas"
                    visible: !dialogs.model || dialogs.model.personas.length === 0
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: dialogs.text("memoryNoPersonasHint")
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                }
                Repeater {
                    model: dialogs.model ? dialogs.model.personas : []
                    MemoryPickerRow {
                        required property var modelData
                        width: parent.width
                        icon: "account_circle"
                        accent: ThemeProvider.theme.primary
                        title: modelData.name
                        checked: personaSheet.current === modelData.id
                        onTapped: {
                            const done = personaSheet.done
                            personaSheet.close()
                            done(modelData.id)
                        }
                    }
                }
            }
        }
    }

    Loader {
        id: categoryLoader
        active: false
        sourceComponent: Popup {
            id: categorySheet
            objectName: "memoryCategoryPicker"
            property var done: null
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(440, (parent ? parent.width : 440) - 32)
            modal: true
            padding: 16
            function openWith(done) {
                categorySheet.done = done
                categorySheet.open()
            }
            contentItem: Column {
                spacing: 6
                Text {
                    text: dialogs.text("moveToCategory")
                    font.weight: Font.Bold
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleMedium
                    color: ThemeProvider.theme.onSurface
                }
                Text {
                    text: dialogs.model ? AppLocalizations.current.format("nSelected", { count: dialogs.model.selectedCount }) : ""
                    color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                   ThemeProvider.theme.onSurface.b, 0.6)
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                }
                Repeater {
                    model: dialogs.model ? dialogs.model.categories : []
                    MemoryPickerRow {
                        required property var modelData
                        objectName: "memoryCategoryRow_" + modelData.key
                        width: parent.width
                        icon: modelData.icon
                        accent: dialogs.colorOf(modelData.colorKey)
                        title: modelData.label
                        onTapped: {
                            const done = categorySheet.done
                            categorySheet.close()
                            done(modelData.key)
                        }
                    }
                }
            }
        }
    }
}
