import QtQuick
import QtQuick.Controls
import Parvel.App

// Group chat set-up, in the home screen's detail pane (embedded) or as a page
// of its own: who takes part and in what order, how they take turns, the
// switches, the user's name and the scene. Start creates and opens the chat.
Item {
    id: setup
    objectName: "groupChatSetup"
    property string folderId: ""
    property bool embedded: false
    property QtObject chatProvider: null
    property QtObject settingsProvider: null
    readonly property alias model: setupModel
    signal closed()
    signal created(string conversationId)
    readonly property var t: AppLocalizations.texts

    GroupChatSetupModel {
        id: setupModel
        chatProvider: setup.chatProvider
        settingsProvider: setup.settingsProvider
        folderId: setup.folderId
        onCreated: function(id) { setup.created(id) }
        onNotice: function(text) { GlassToast.show("error", text) }
    }

    Rectangle { anchors.fill: parent; color: setup.embedded ? "transparent" : ThemeProvider.theme.scaffoldBackground }

    GlassPageHeader {
        id: header
        z: 2
        width: parent.width
        title: setup.t.newGroupChat ?? ""
        hasBack: !setup.embedded
        solid: true
        onBack: setup.closed()
        GlassCircleIconButton {
            icon: "info"
            onClicked: helpPopup.open()
        }
        Button {
            objectName: "groupStartButton"
            text: setup.t.startLabel ?? ""
            icon.name: "play_arrow"
            enabled: setupModel.canStart
            opacity: enabled ? 1 : 0.55
            onClicked: setupModel.start()
        }
    }

    Flickable {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: body.implicitHeight + 32
        clip: true

        Column {
            id: body
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 10

            SectionLabel { text: setup.t.groupChatWhosInChat ?? "" }
            Text {
                objectName: "groupCountLine"
                text: setupModel.countLine
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
            }
            Rectangle {
                width: parent.width
                height: 48
                radius: 12
                visible: setupModel.count === 0
                color: ThemeProvider.theme.surfaceContainerHigh
                Text {
                    anchors.centerIn: parent
                    text: setup.t.groupChatTapToInvite ?? ""
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                }
            }

            SectionLabel { text: setup.t.groupChatAddPeople ?? "" }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: setupModel.personas
                    delegate: Button {
                        required property var modelData
                        text: modelData.name
                        enabled: setupModel.canAdd
                        opacity: enabled ? 1 : 0.4
                        onClicked: setupModel.addPersona(modelData.id)
                    }
                }
                Button {
                    objectName: "groupAddModel"
                    visible: setupModel.canAdd
                    text: setup.t.add ?? "Add"
                    icon.name: "add"
                    onClicked: modelPicker.openPicker("", "", "")
                }
            }

            SectionLabel { visible: setupModel.count > 0; text: setup.t.groupChatInTheRoom ?? "" }
            Repeater {
                model: setupModel.participants
                delegate: Column {
                    required property var modelData
                    required property int index
                    width: body.width
                    spacing: 2
                    Rectangle {
                        width: parent.width
                        height: 64
                        radius: 12
                        color: ThemeProvider.theme.surfaceContainerHigh
                        border.width: modelData.error.length > 0 ? 2 : 1
                        border.color: modelData.error.length > 0 ? ThemeProvider.theme.error
                                                                 : ThemeProvider.theme.outlineVariant
                        Row {
                            anchors.fill: parent
                            anchors.margins: 8
                            spacing: 8
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                ToolButton {
                                    icon.name: "arrow_upward"; height: 22
                                    enabled: index > 0
                                    onClicked: setupModel.moveUp(index)
                                }
                                ToolButton {
                                    icon.name: "arrow_downward"; height: 22
                                    enabled: index < setupModel.count - 1
                                    onClicked: setupModel.moveDown(index)
                                }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 120
                                Text {
                                    width: parent.width
                                    text: modelData.displayName
                                    font.bold: true
                                    elide: Text.ElideRight
                                    color: modelData.color !== undefined ? "#" + (modelData.color >>> 0).toString(16)
                                                                         : ThemeProvider.theme.primary
                                }
                                Text {
                                    width: parent.width
                                    text: modelData.providerLabel + " · " + modelData.modelShort
                                    elide: Text.ElideRight
                                    color: ThemeProvider.theme.onSurfaceVariant
                                }
                                Text {
                                    text: setup.t.groupChatEditPerson ?? ""
                                    color: ThemeProvider.theme.primary
                                    MouseArea { anchors.fill: parent; onClicked: participantEditor.openFor(index) }
                                }
                            }
                            ToolButton {
                                anchors.verticalCenter: parent.verticalCenter
                                icon.name: "close"
                                ToolTip.text: setup.t.removeLabel ?? ""
                                onClicked: setupModel.removeAt(index)
                            }
                        }
                    }
                    Text {
                        visible: modelData.error.length > 0
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: modelData.error
                        color: ThemeProvider.theme.error
                        font.pixelSize: ThemeProvider.theme.bodySmall
                    }
                }
            }

            SectionLabel { text: setup.t.groupChatHowTheyTalk ?? "" }
            Repeater {
                model: [
                    { title: setup.t.groupChatTakeTurnsTitle ?? "", subtitle: setup.t.groupChatTakeTurnsSubtitle ?? "" },
                    { title: setup.t.groupChatTalkMentionedTitle ?? "", subtitle: setup.t.groupChatTalkMentionedSubtitle ?? "" },
                    { title: setup.t.groupChatIChooseTitle ?? "", subtitle: setup.t.groupChatIChooseSubtitle ?? "" }
                ]
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    width: body.width
                    height: 56
                    radius: 12
                    color: setupModel.talkStyle === index ? ThemeProvider.theme.primaryContainer
                                                          : ThemeProvider.theme.surfaceContainerHigh
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 12
                        width: parent.width - 48
                        Text { text: modelData.title; font.bold: true; color: ThemeProvider.theme.onSurface }
                        Text {
                            width: parent.width
                            text: modelData.subtitle
                            elide: Text.ElideRight
                            color: ThemeProvider.theme.onSurfaceVariant
                        }
                    }
                    AppIcon {
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        visible: setupModel.talkStyle === index
                        name: "check"
                        size: 20
                        color: ThemeProvider.theme.primary
                    }
                    MouseArea { anchors.fill: parent; onClicked: setupModel.talkStyle = index }
                }
            }

            SwitchDelegate {
                width: parent.width
                text: setup.t.groupChatAutoLoadTitle ?? ""
                checked: setupModel.autoLoadUnload
                onToggled: setupModel.autoLoadUnload = checked
            }

            SectionLabel { text: setup.t.groupChatAboutYou ?? "" }
            TextField {
                width: parent.width
                placeholderText: setup.t.groupChatUserNameHint ?? ""
                text: setupModel.userName
                onTextEdited: setupModel.userName = text
            }
            TextArea {
                width: parent.width
                height: 88
                wrapMode: TextArea.Wrap
                placeholderText: setup.t.groupChatSceneHint ?? ""
                text: setupModel.scene
                onTextChanged: if (setupModel.scene !== text) setupModel.scene = text
            }

            SectionLabel { text: setup.t.groupChatMoreOptions ?? "" }
            SwitchDelegate {
                width: parent.width
                text: setup.t.groupChatReplyToUserOnlyLabel ?? ""
                enabled: setupModel.talkStyle !== 1
                checked: setupModel.respondToUserOnly
                onToggled: setupModel.respondToUserOnly = checked
            }
            SwitchDelegate {
                width: parent.width
                text: setup.t.groupChatParallelEasy ?? ""
                checked: setupModel.parallelStreaming
                onToggled: setupModel.parallelStreaming = checked
            }
        }
    }

    component SectionLabel: Text {
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.titleSmall
        font.bold: true
        color: ThemeProvider.theme.onSurface
    }

    GroupParticipantEditorSheet {
        id: participantEditor
        setupModel: setupModel
        settingsProvider: setup.settingsProvider
    }

    // A new bare model: its back-end and model.
    GroupModelPickerSheet {
        id: modelPicker
        objectName: "groupSetupModelPicker"
        settingsProvider: setup.settingsProvider
        onChosen: function(providerKind, modelId, cloudProviderId) {
            setupModel.addModel(providerKind, modelId, cloudProviderId)
        }
    }

    Popup {
        id: helpPopup
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, setup.width - 32)
        modal: true
        padding: 16
        background: Rectangle { radius: 16; color: ThemeProvider.theme.surfaceContainerHigh }
        contentItem: Column {
            spacing: 8
            Text { text: setup.t.groupChatHelpTooltip ?? ""; font.bold: true; color: ThemeProvider.theme.onSurface }
            Repeater {
                model: [setup.t.groupChatHelpIntro, setup.t.groupChatHelpTakeTurns, setup.t.groupChatHelpMentioned,
                        setup.t.groupChatHelpManual, setup.t.groupChatHelpMemory, setup.t.groupChatHelpProvider]
                delegate: Text {
                    required property var modelData
                    width: helpPopup.width - 32
                    wrapMode: Text.Wrap
                    text: modelData ?? ""
                    color: ThemeProvider.theme.onSurfaceVariant
                }
            }
            Button { text: setup.t.gotIt ?? "Got it"; highlighted: true; onClicked: helpPopup.close() }
        }
    }
}
