import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// Arena set-up: who races, in which mode, and Start. Opened as a page from the
// home screen, or embedded (no header) in the desktop arena tab.
Item {
    id: setup
    property bool embedded: false
    signal closed()
    readonly property var theme: ThemeProvider.theme
    // The race shown over the set-up (the set-up's model owns it).
    readonly property ArenaRaceModel race: setupModel.race

    Rectangle { anchors.fill: parent; color: setup.theme.scaffoldBackground }

    ArenaSetupModel {
        id: setupModel
        onMessage: function(text, durationMs) { toast.show(text, durationMs) }
        onConsentRequested: consentDialog.open()
    }

    ArenaModelPicker {
        id: picker
        setupModel: setupModel
        settingsProvider: AppBootstrap.rootReady && AppBootstrap.hasStateHolders() ? AppBootstrap.settingsProvider : null
        onMessage: function(text) { toast.show(text, 4000) }
        Component.onCompleted: Qt.callLater(picker.prefillEmptyRace)
    }
    ArenaModelPickerSheet { id: pickerSheet; picker: picker }

    GlassPageHeader {
        id: header
        visible: !setup.embedded
        width: parent.width
        title: "Arena"
        hasBack: true
        solid: true
        onBack: setup.closed()
        GlassCircleIconButton { icon: "history"; tooltip: "History"; onClicked: historyPage.active = true }
        GlassCircleIconButton { icon: "info"; tooltip: "How it works"; onClicked: howDialog.open() }
    }

    Flickable {
        id: list
        anchors.top: setup.embedded ? parent.top : header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.implicitHeight + 96
        clip: true
        ColumnLayout {
            id: column
            x: 16
            // Embedded, no header sits above: the first line keeps off the window's edge.
            y: setup.embedded ? 16 : 0
            width: list.width - 32
            spacing: 12
            Text {
                text: "Who's racing?"
                font.family: setup.theme.fontFamily
                font.pixelSize: setup.theme.titleLarge
                color: setup.theme.onSurface
            }
            Text {
                text: "Add any mix — this computer, LM Studio, Ollama, cloud."
                font.family: setup.theme.fontFamily
                font.pixelSize: setup.theme.bodyMedium
                color: setup.theme.onSurfaceVariant
            }
            Repeater {
                model: setupModel.slots
                delegate: RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 10
                    Rectangle {
                        width: 32; height: 32; radius: 16
                        color: Qt.rgba(modelData.color.r, modelData.color.g, modelData.color.b, 0.2)
                        Text {
                            anchors.centerIn: parent
                            text: modelData.letter
                            font.family: setup.theme.fontFamily
                            font.pixelSize: setup.theme.bodyMedium
                            color: modelData.color
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Text {
                            Layout.fillWidth: true
                            text: modelData.name
                            elide: Text.ElideRight
                            font.family: setup.theme.fontFamily
                            font.bold: true
                            font.pixelSize: setup.theme.bodyLarge
                            color: setup.theme.onSurface
                        }
                        Text {
                            Layout.fillWidth: true
                            text: modelData.details
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            font.family: setup.theme.fontFamily
                            font.pixelSize: setup.theme.bodySmall
                            color: setup.theme.onSurfaceVariant
                        }
                    }
                    Button { text: "✕"; flat: true; onClicked: setupModel.removeContestant(modelData.id) }
                }
            }
            RowLayout {
                id: addSlot
                objectName: "arenaAddModel"
                visible: setupModel.canAdd
                Layout.fillWidth: true
                spacing: 10
                Rectangle {
                    width: 32; height: 32; radius: 16
                    color: "transparent"
                    border.width: 1
                    border.color: setup.theme.outline
                    Text {
                        anchors.centerIn: parent
                        text: String.fromCharCode(65 + setupModel.slots.length)
                        font.family: setup.theme.fontFamily
                        font.pixelSize: setup.theme.bodyMedium
                        color: setup.theme.outline
                    }
                }
                AppIcon { name: "add"; size: 20; color: setup.theme.primary }
                Text {
                    Layout.fillWidth: true
                    text: "Add model"
                    font.family: setup.theme.fontFamily
                    font.pixelSize: setup.theme.bodyMedium
                    color: setup.theme.primary
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: pickerSheet.openPicker() }
            }
            Button {
                objectName: "arenaSuggestMix"
                flat: true
                text: "✨ Suggest this computer + servers"
                onClicked: picker.suggestMix()
            }
            RowLayout {
                spacing: 8
                Button { text: "Speed race"; checkable: true; checked: !setupModel.compareMode; onClicked: setupModel.compareMode = false }
                Button { text: "Your prompt"; checkable: true; checked: setupModel.compareMode; onClicked: setupModel.compareMode = true }
            }
            TextArea {
                id: promptField
                visible: setupModel.compareMode
                Layout.fillWidth: true
                placeholderText: "Same question for every model…"
                wrapMode: TextEdit.Wrap
                text: setupModel.prompt
                onTextChanged: setupModel.prompt = text
            }
            Flow {
                visible: setupModel.compareMode
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: setupModel.samplePrompts
                    delegate: Button {
                        required property string modelData
                        text: setupModel.sampleChipLabel(modelData)
                        onClicked: setupModel.prompt = modelData
                    }
                }
            }
            RowLayout {
                visible: !setupModel.compareMode
                spacing: 8
                Button { text: "Quick · ~1 min"; checkable: true; checked: setupModel.quick; onClicked: setupModel.quick = true }
                Button { text: "Full suite"; checkable: true; checked: !setupModel.quick; onClicked: setupModel.quick = false }
            }
            Text {
                visible: setupModel.onDeviceNote.length > 0
                Layout.fillWidth: true
                text: "⇄  On-device · unload between"
                font.family: setup.theme.fontFamily
                font.bold: true
                font.pixelSize: setup.theme.bodyMedium
                color: setup.theme.onSurface
            }
            Text {
                visible: setupModel.onDeviceNote.length > 0
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: setupModel.onDeviceNote
                font.family: setup.theme.fontFamily
                font.pixelSize: setup.theme.bodySmall
                color: setup.theme.onSurfaceVariant
            }
            ColumnLayout {
                visible: setupModel.hasSameProviderMulti
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: "Same provider · how to run"
                    font.family: setup.theme.fontFamily
                    font.bold: true
                    font.pixelSize: setup.theme.bodyMedium
                    color: setup.theme.onSurface
                }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: setupModel.lmStudioMulti
                          ? "Multiple LM Studio models always run one-at-a-time (unload between). Parallel JIT-load often fails with “Model does not exist.”"
                          : "Several models share one server. Parallel is faster; unload between gives fairer VRAM use."
                    font.family: setup.theme.fontFamily
                    font.pixelSize: setup.theme.bodySmall
                    color: setup.theme.onSurfaceVariant
                }
                RowLayout {
                    visible: !setupModel.lmStudioMulti
                    Button { text: "Run parallel"; checkable: true; checked: !setupModel.unloadBetween; onClicked: setupModel.unloadBetween = false }
                    Button { text: "Unload between"; checkable: true; checked: setupModel.unloadBetween; onClicked: setupModel.unloadBetween = true }
                }
            }
            RowLayout {
                visible: setupModel.showsUnloadOption
                Layout.fillWidth: true
                spacing: 4
                CheckBox {
                    objectName: "arenaUnloadFirst"
                    checked: setupModel.unloadFirst
                    onToggled: setupModel.unloadFirst = checked
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Text {
                        Layout.fillWidth: true
                        text: "Unload loaded models first"
                        font.family: setup.theme.fontFamily
                        font.pixelSize: setup.theme.bodyMedium
                        color: setup.theme.onSurface
                    }
                    Text {
                        objectName: "arenaUnloadSubtitle"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: setupModel.unloadSubtitle
                        font.family: setup.theme.fontFamily
                        font.pixelSize: setup.theme.bodySmall
                        color: setup.theme.onSurfaceVariant
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                text: setupModel.deviceTip
                elide: Text.ElideRight
                font.family: setup.theme.fontFamily
                font.pixelSize: setup.theme.bodySmall
                color: setup.theme.onSurfaceVariant
            }
        }
    }

    Button {
        objectName: "arenaStart"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        x: 16
        width: parent.width - 32
        height: 52
        text: setupModel.startLabel
        onClicked: setupModel.startFromQml()
    }

    ThemedDialog {
        id: consentDialog
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: "Share anonymous speed results?"
        property bool answered: false
        onAboutToShow: answered = false
        Text {
            width: 320
            wrapMode: Text.Wrap
            text: "Device class, model, and speed only — never prompts or answers. You can turn this off in Settings."
            font.family: setup.theme.fontFamily
            font.pixelSize: setup.theme.bodyMedium
            color: setup.theme.onSurface
        }
        footer: DialogButtonBox {
            Button { text: "Not now"; onClicked: { consentDialog.answered = true; consentDialog.close(); setupModel.answerConsent(0) } }
            // "&&": a button's single "&" marks a mnemonic.
            Button { text: "Agree && continue"; onClicked: { consentDialog.answered = true; consentDialog.close(); setupModel.answerConsent(1) } }
        }
        onClosed: if (!answered) setupModel.answerConsent(-1)
    }

    ThemedDialog {
        id: howDialog
        anchors.centerIn: parent
        modal: true
        // The heading sits in the content: a titled dialog loops on its height when shown.
        ColumnLayout {
            width: 320
            spacing: 12
            Text {
                text: "How Arena works"
                font.family: setup.theme.fontFamily
                font.bold: true
                font.pixelSize: setup.theme.titleMedium
                color: setup.theme.onSurface
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "1. Click Add → choose where the model runs → pick the model.\n2. Mix this computer and servers freely in one race.\n3. We measure speed and first-word time. You judge answer quality."
                font.family: setup.theme.fontFamily
                font.pixelSize: setup.theme.bodyMedium
                color: setup.theme.onSurface
            }
        }
        footer: DialogButtonBox {
            Button {
                text: "Got it"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }

    Rectangle {
        id: toast
        function show(text, durationMs) { toastText.text = text; toastTimer.interval = durationMs; visible = true; toastTimer.restart() }
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 80
        width: Math.min(parent.width - 32, toastText.implicitWidth + 32)
        height: toastText.implicitHeight + 20
        radius: 8
        color: setup.theme.surfaceContainerHighest
        Text {
            id: toastText
            anchors.centerIn: parent
            width: parent.width - 32
            wrapMode: Text.Wrap
            font.family: setup.theme.fontFamily
            font.pixelSize: setup.theme.bodyMedium
            color: setup.theme.onSurface
        }
        Timer { id: toastTimer; onTriggered: toast.visible = false }
    }

    Loader {
        id: historyPage
        anchors.fill: parent
        active: false
        sourceComponent: ArenaHistoryScreen { onClosed: historyPage.active = false }
    }

    ArenaScreen {
        anchors.fill: parent
        visible: setup.race !== null
        race: setup.race
        // Leaving the page mid-race stops the race: it is never saved.
        onClosed: setupModel.closeRace()
    }
}
