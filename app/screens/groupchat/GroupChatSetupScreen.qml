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
        PersonaPillButton {
            objectName: "groupStartButton"
            height: 40
            text: setup.t.startLabel ?? ""
            icon: "play_arrow"
            enabled: setupModel.canStart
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
                font.pixelSize: ThemeProvider.theme.bodyMedium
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
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                }
            }
            // The cast in speaking order: each picture (or a face in its colour),
            // its name, and a badge that takes it out.
            Flickable {
                objectName: "groupCastStrip"
                visible: setupModel.count > 0
                width: parent.width
                height: 84
                contentWidth: castRow.implicitWidth
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Row {
                    id: castRow
                    spacing: 14
                    Repeater {
                        model: setupModel.participants
                        delegate: Item {
                            required property var modelData
                            required property int index
                            objectName: "groupCastMember"
                            width: 64
                            height: 84
                            readonly property color accent: modelData.color !== undefined
                                                            ? "#" + (modelData.color >>> 0).toString(16)
                                                            : ThemeProvider.theme.primary
                            PersonaAvatar {
                                objectName: "groupCastPicture"
                                x: 6; y: 4
                                radius: 26
                                source: modelData.avatarSource || ""
                                backgroundColor: Qt.rgba(parent.accent.r, parent.accent.g, parent.accent.b, 0.22)
                                iconColor: parent.accent
                            }
                            Rectangle {
                                objectName: "groupCastRemove"
                                x: 44; y: 0
                                width: 20; height: 20; radius: 10
                                color: ThemeProvider.theme.error
                                AppIcon { anchors.centerIn: parent; name: "close"; size: 14; color: "white" }
                                TapHandler { onTapped: setupModel.removeAt(index) }
                                HoverHandler { id: castRemoveHover; cursorShape: Qt.PointingHandCursor }
                                ToolTip.visible: castRemoveHover.hovered
                                ToolTip.text: setup.t.removeLabel ?? ""
                            }
                            Text {
                                y: 62
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                elide: Text.ElideRight
                                text: modelData.displayName
                                font.family: ThemeProvider.theme.fontFamily
                                font.pixelSize: ThemeProvider.theme.bodySmall
                                color: ThemeProvider.theme.onSurface
                            }
                        }
                    }
                }
            }

            SectionLabel { text: setup.t.groupChatAddPeople ?? "" }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: setupModel.personas
                    delegate: PersonaPillButton {
                        required property var modelData
                        height: 38
                        variant: "outlined"
                        icon: "person_add"
                        text: modelData.name
                        enabled: setupModel.canAdd
                        onClicked: setupModel.addPersona(modelData.id)
                    }
                }
                PersonaPillButton {
                    objectName: "groupAddModel"
                    visible: setupModel.canAdd
                    height: 38
                    variant: "tonal"
                    text: setup.t.add ?? "Add"
                    icon: "add"
                    onClicked: modelPicker.openPicker(setupModel.addPickerCloudProviderId, setupModel.addPickerKind, "")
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
                        // Tapping a person opens their editor.
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: participantEditor.openFor(index)
                        }
                        KeyTap {
                            onActivated: participantEditor.openFor(index)
                        }
                        Row {
                            anchors.fill: parent
                            anchors.margins: 8
                            spacing: 8
                            Item {
                                id: badge
                                readonly property color accent: modelData.color !== undefined
                                                                ? "#" + (modelData.color >>> 0).toString(16)
                                                                : ThemeProvider.theme.primary
                                anchors.verticalCenter: parent.verticalCenter
                                width: 40; height: 40
                                // The participant's picture, else a robot in its colour.
                                PersonaAvatar {
                                    objectName: "groupRowPicture"
                                    radius: 20
                                    source: modelData.avatarSource || ""
                                    fallbackIcon: "smart_toy"
                                    backgroundColor: Qt.rgba(badge.accent.r, badge.accent.g, badge.accent.b, 0.22)
                                    iconColor: badge.accent
                                }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - badge.width - orderButtons.width - editButton.width - removeButton.width - 32
                                Text {
                                    width: parent.width
                                    text: modelData.displayName
                                    font.family: ThemeProvider.theme.fontFamily
                                    font.pixelSize: ThemeProvider.theme.bodyMedium
                                    font.bold: true
                                    elide: Text.ElideRight
                                    color: ThemeProvider.theme.onSurface
                                }
                                Text {
                                    width: parent.width
                                    text: modelData.providerLabel + " · " + modelData.modelShort
                                    elide: Text.ElideRight
                                    font.family: ThemeProvider.theme.fontFamily
                                    font.pixelSize: ThemeProvider.theme.bodySmall
                                    color: ThemeProvider.theme.onSurfaceVariant
                                }
                            }
                            Row {
                                id: orderButtons
                                anchors.verticalCenter: parent.verticalCenter
                                PersonaIconButton {
                                    icon: "arrow_upward"
                                    enabled: index > 0
                                    opacity: enabled ? 1 : 0.3
                                    onClicked: setupModel.moveUp(index)
                                }
                                PersonaIconButton {
                                    icon: "arrow_downward"
                                    enabled: index < setupModel.count - 1
                                    opacity: enabled ? 1 : 0.3
                                    onClicked: setupModel.moveDown(index)
                                }
                            }
                            PersonaIconButton {
                                id: editButton
                                anchors.verticalCenter: parent.verticalCenter
                                icon: "edit"
                                tooltip: setup.t.groupChatEditPerson ?? ""
                                onClicked: participantEditor.openFor(index)
                            }
                            PersonaIconButton {
                                id: removeButton
                                anchors.verticalCenter: parent.verticalCenter
                                icon: "close"
                                tooltip: setup.t.removeLabel ?? ""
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
                        Text { text: modelData.title; font.bold: true; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodyMedium; color: ThemeProvider.theme.onSurface }
                        Text {
                            font: ThemeProvider.theme.font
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
                    KeyTap { onActivated: setupModel.talkStyle = index }
                }
            }

            PersonaSwitchRow {
                width: parent.width
                title: setup.t.groupChatAutoLoadTitle ?? ""
                subtitle: setup.t.groupChatAutoLoadSubtitle ?? ""
                checked: setupModel.autoLoadUnload
                onToggled: function(on) { setupModel.autoLoadUnload = on }
            }

            SectionLabel { text: setup.t.groupChatAboutYou ?? "" }
            PersonaTextField {
                width: parent.width
                label: setup.t.yourNameOptional ?? ""
                hint: setup.t.groupChatUserNameHint ?? ""
                text: setupModel.userName
                onEdited: function(text) { setupModel.userName = text }
            }
            PersonaTextField {
                width: parent.width
                label: setup.t.groupChatSceneLabel ?? ""
                hint: setup.t.groupChatSceneHint ?? ""
                lines: 3
                text: setupModel.scene
                onEdited: function(text) { setupModel.scene = text }
            }

            // Collapsed at first: a tap on its title opens the two switches.
            Item {
                id: moreOptions
                objectName: "groupMoreOptions"
                property bool open: false
                width: parent.width
                height: 40
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    SectionLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        text: setup.t.groupChatMoreOptions ?? ""
                    }
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: moreOptions.open ? "expand_less" : "expand_more"
                        size: 20
                        color: ThemeProvider.theme.onSurfaceVariant
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: moreOptions.open = !moreOptions.open
                }
                KeyTap { onActivated: moreOptions.open = !moreOptions.open }
            }
            GlassSettingsCard {
                objectName: "groupMoreOptionsCard"
                visible: moreOptions.open
                width: parent.width
                padding: 12
                Column {
                    width: parent.width
                    spacing: 6
                    PersonaSwitchRow {
                        width: parent.width
                        title: setup.t.groupChatReplyToUserOnlyLabel ?? ""
                        subtitle: setup.t.groupChatReplyToUserOnlySubtitle ?? ""
                        enabled: setupModel.talkStyle !== 1
                        opacity: enabled ? 1 : 0.5
                        checked: setupModel.respondToUserOnly
                        onToggled: function(on) { setupModel.respondToUserOnly = on }
                    }
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g,
                                       ThemeProvider.theme.outlineVariant.b, 0.6)
                    }
                    PersonaSwitchRow {
                        width: parent.width
                        title: setup.t.groupChatParallelEasy ?? ""
                        subtitle: setup.t.groupChatParallelEasySubtitle ?? ""
                        checked: setupModel.parallelStreaming
                        onToggled: function(on) { setupModel.parallelStreaming = on }
                    }
                }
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
            Text { text: setup.t.groupChatHelpTooltip ?? ""; font.bold: true; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodyMedium; color: ThemeProvider.theme.onSurface }
            Repeater {
                model: [setup.t.groupChatHelpIntro, setup.t.groupChatHelpTakeTurns, setup.t.groupChatHelpMentioned,
                        setup.t.groupChatHelpManual, setup.t.groupChatHelpMemory, setup.t.groupChatHelpProvider]
                delegate: Text {
                    font: ThemeProvider.theme.font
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
