import QtQuick
import QtQuick.Controls
import Parvel.App

// The prompt and persona editor, as a dialog on wide windows and a full page
// otherwise. Closing it with unsaved changes (outside click, back, Escape)
// asks first; an unchanged editor closes at once.
Popup {
    id: editor
    objectName: "personaEditor"
    property SettingsProvider settingsProvider: null
    readonly property bool wide: parent ? AdaptiveLayout.isTabletClassLayout(parent.width) : true
    function openFor(id) {
        model.promptId = id
        model.reopen()
        editorSnack.visible = false
        open()
        // Every opening starts at the top of the form, whatever the last one left.
        editorFlick.contentY = 0
        Qt.callLater(function() { editorFlick.contentY = 0 })
        // The workflow options are reloaded once per opening, after the first frame.
        Qt.callLater(model.refreshWorkflows)
    }
    function requestClose() { if (model.dirty) discardDialog.open(); else close() }

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    readonly property real areaWidth: parent ? parent.width : 800
    readonly property real areaHeight: parent ? parent.height : 600
    width: wide ? Math.min(720, areaWidth - 48) : areaWidth
    height: wide ? Math.min(areaHeight * 0.92, 900) : areaHeight
    x: (areaWidth - width) / 2
    y: (areaHeight - height) / 2
    padding: 0
    onClosed: model.close()

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.45)
        TapHandler { onTapped: editor.requestClose() }
    }

    PersonaEditorModel {
        id: model
        objectName: "personaEditorModel"
        settingsProvider: editor.settingsProvider
        onSaved: editor.close()
        // Shown on the editor itself: the window's toasts lie under it.
        onMessage: function(text) { editorSnack.show(text) }
    }

    background: Rectangle {
        color: ThemeProvider.theme.surface
        radius: editor.wide ? 24 : 0
    }
    contentItem: Item {
        focus: true
        Keys.onEscapePressed: editor.requestClose()
        Row {
            id: top
            x: 12; y: 10
            width: parent.width - 24
            height: 48
            spacing: 8
            PersonaIconButton { objectName: "editorBack"; icon: "arrow_back"; anchors.verticalCenter: parent.verticalCenter; onClicked: editor.requestClose() }
            Text {
                width: parent.width - 120
                anchors.verticalCenter: parent.verticalCenter
                text: AppLocalizations.current.text(model.isEditing ? "editSystemPrompt" : "newSystemPrompt")
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleMedium
                font.weight: Font.DemiBold
                color: ThemeProvider.theme.onSurface
                elide: Text.ElideRight
            }
            PersonaIconButton {
                objectName: "editorSave"
                anchors.verticalCenter: parent.verticalCenter
                width: 44; height: 44
                color: ThemeProvider.theme.primary
                icon: "check"
                iconColor: ThemeProvider.theme.onPrimary
                enabled: !model.saving
                tooltip: AppLocalizations.current.text("save")
                onClicked: model.save()
            }
        }
        Flickable {
            id: editorFlick
            objectName: "editorFlick"
            y: top.y + top.height + 6
            width: parent.width
            height: parent.height - y
            contentHeight: form.height + 40
            clip: true
            Column {
                id: form
                x: 20
                width: parent.width - 40
                spacing: 10
                PersonaTextField {
                    objectName: "promptNameField"
                    width: parent.width
                    label: AppLocalizations.current.text("promptNameLabel")
                    hint: AppLocalizations.current.text("promptNameHint")
                    text: model.name
                    onEdited: function(text) { model.name = text }
                }
                PersonaTextField {
                    objectName: "promptContentField"
                    width: parent.width
                    lines: editor.wide ? 8 : 5
                    label: AppLocalizations.current.text("systemPromptLabel")
                    hint: AppLocalizations.current.text("systemPromptEditorHint")
                    text: model.content
                    onEdited: function(text) { model.content = text }
                }
                PersonaTextField {
                    objectName: "promptGreetingField"
                    width: parent.width
                    lines: 2
                    label: AppLocalizations.current.text("personaGreetingLabel")
                    hint: AppLocalizations.current.text("personaGreetingHint")
                    text: model.greeting
                    onEdited: function(text) { model.greeting = text }
                }
                PersonaSectionLabel { text: AppLocalizations.current.text("personaModeLabel") }
                PersonaSwitchRow {
                    objectName: "personaMode"
                    width: parent.width
                    title: AppLocalizations.current.text("personaModeLabel")
                    subtitle: AppLocalizations.current.text("personaModeSubtitle")
                    checked: model.personaMode
                    onToggled: function(on) { model.personaMode = on }
                }
                PersonaMemorySection { width: parent.width; model: model }
                PersonaLookSection {
                    visible: model.personaMode
                    width: parent.width
                    model: model
                    onFocusRequested: focusPage.openOn(model.avatarSource, model.focusX, model.focusY, model.focusScale)
                    onPickRequested: picker.open()
                }
                PersonaSectionLabel {
                    text: AppLocalizations.current.text(model.personaMode ? "preferredModelLabel" : "bindToModels")
                }
                PersonaModelSection { width: parent.width; model: model }
                PersonaComfyWorkflowCard { objectName: "comfyWorkflowCard"; visible: model.personaMode; width: parent.width; model: model }
                PersonaSeedSection { objectName: "personaSeedSection"; visible: model.personaMode; width: parent.width; model: model }
                PersonaSectionLabel { visible: model.personaMode; text: AppLocalizations.current.text("personaVoiceSection") }
                PersonaVoiceSection { objectName: "personaVoiceSection"; visible: model.personaMode; width: parent.width; model: model }
                PersonaSectionLabel { visible: !model.isEditing; text: AppLocalizations.current.text("templatesSection") }
                Flow {
                    visible: !model.isEditing
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: model.templates
                        delegate: PersonaTextButton {
                            required property var modelData
                            required property int index
                            objectName: "promptTemplateChip"
                            text: AppLocalizations.current.text(modelData.nameKey)
                            icon: modelData.icon
                            onClicked: model.applyTemplate(index)
                        }
                    }
                }
            }
        }
    }
    // The editor's own snack bar, over its form (a message of the save).
    Rectangle {
        id: editorSnack
        objectName: "personaEditorSnack"
        function show(text) {
            snackText.text = text
            visible = true
            snackTimer.restart()
        }
        parent: editor.contentItem
        visible: false
        z: 10
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        anchors.bottom: parent ? parent.bottom : undefined
        anchors.bottomMargin: 20
        width: Math.min(snackText.implicitWidth + 40, (parent ? parent.width : 400) - 40)
        height: snackText.implicitHeight + 24
        radius: 12
        color: ThemeProvider.theme.inverseSurface
        Text {
            id: snackText
            objectName: "personaEditorSnackText"
            anchors.centerIn: parent
            width: parent.width - 40
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            color: ThemeProvider.theme.surface
        }
        Timer { id: snackTimer; interval: 4000; onTriggered: editorSnack.visible = false }
    }
    AppFileDialog {
        id: picker
        nameFilters: ["Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"]
        onAccepted: {
            if (model.takePickedAvatar(selectedFile))
                focusPage.openOn(model.avatarSource, model.focusX, model.focusY, model.focusScale)
        }
    }
    Popup {
        id: focusPage
        parent: Overlay.overlay
        width: editor.areaWidth; height: editor.areaHeight
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        function openOn(source, x, y, scale) { focusScreen.source = source; focusScreen.start(x, y, scale); open() }
        contentItem: AvatarFocusScreen {
            id: focusScreen
            onDone: function(x, y, scale) { model.setFocus(x, y, scale); focusPage.close() }
            onCancelled: focusPage.close()
        }
    }
    ThemedDialog {
        id: discardDialog
        objectName: "discardChangesDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: AppLocalizations.current.text("personaDiscardChanges")
        footer: DialogButtonBox {
            Button { text: AppLocalizations.current.text("personaDiscardChangesKeep"); onClicked: discardDialog.close() }
            Button {
                objectName: "discardChangesButton"
                text: AppLocalizations.current.text("personaDiscardChangesDiscard")
                onClicked: { discardDialog.close(); editor.close() }
            }
        }
    }
    ParamPresetDialog { parent: Overlay.overlay; model: model.paramsDialog }
}
