import QtQuick
import QtQuick.Controls
import Parvel.App

// Above the composer of a group chat: "Stop AI Cycle" while the participants
// talk among themselves; in "I choose who speaks" mode one chip per
// participant (tap: ask it to reply) and the nudge when nobody was named.
Column {
    id: bar
    objectName: "groupAskBar"
    property QtObject chatProvider: null
    property QtObject settingsProvider: null
    readonly property alias model: askModel
    readonly property var t: AppLocalizations.texts
    spacing: 6
    visible: askModel.visible
    height: visible ? implicitHeight : 0

    GroupAskBarModel {
        id: askModel
        chatProvider: bar.chatProvider
        settingsProvider: bar.settingsProvider
    }
    // Made on first use: every chat screen has this bar, few open the editor.
    // By file, when first asked for: most chats are not group chats.
    FileLoader {
        id: participantEditor
        active: false
        file: "screens/groupchat/GroupParticipantEditorSheet.qml"
        initial: () => ({ settingsProvider: bar.settingsProvider })
        Binding { target: participantEditor.item; property: "settingsProvider"; value: bar.settingsProvider; when: participantEditor.item !== null }
    }

    Button {
        objectName: "groupStopCycle"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: askModel.cycleRunning
        text: "Stop AI Cycle"
        icon.name: "stop"
        // White on a deep red in both brightnesses: a filled button of that colour.
        highlighted: true
        palette.highlight: AppPalette.dangerStrong
        palette.highlightedText: "white"
        onClicked: askModel.stop()
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: askModel.nudgeVisible
        spacing: 6
        AppIcon { name: "touch_app"; size: 16; color: ThemeProvider.theme.primary }
        Text {
            text: bar.t.groupChatTapToReplyNudge ?? ""
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurfaceVariant
        }
    }
    Flickable {
        width: parent.width
        height: askModel.chips.length > 0 ? 40 : 0
        contentWidth: chipRow.implicitWidth
        clip: true
        Row {
            id: chipRow
            x: Math.max(0, (parent.width - implicitWidth) / 2)
            spacing: 8
            Repeater {
                model: askModel.chips
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    readonly property color accent: modelData.color !== undefined
                        ? Qt.rgba(((modelData.color >> 16) & 255) / 255, ((modelData.color >> 8) & 255) / 255,
                                  (modelData.color & 255) / 255, 1)
                        : ThemeProvider.theme.primary
                    objectName: "groupChip_" + modelData.id
                    height: 36
                    width: chipContent.implicitWidth + 20
                    radius: height / 2
                    opacity: modelData.disabled ? 0.45 : 1
                    color: ThemeProvider.theme.surfaceContainerHigh
                    border.width: modelData.highlighted ? 1.4 : 0.8
                    border.color: modelData.highlighted ? accent : ThemeProvider.theme.outlineVariant
                    // The nudge's pulse, 0 to 1 and back; back at rest (unscaled) once the nudge ends.
                    property real pulse: 0
                    scale: 1 + 0.045 * Math.sin(Math.PI * pulse)
                    SequentialAnimation on pulse {
                        id: pulseAnimation
                        running: chip.modelData.highlighted === true && chip.modelData.disabled !== true
                        loops: Animation.Infinite
                        NumberAnimation { from: 0; to: 1; duration: 550 }
                        NumberAnimation { from: 1; to: 0; duration: 550 }
                        onRunningChanged: if (!running) chip.pulse = 0
                    }
                    Row {
                        id: chipContent
                        anchors.centerIn: parent
                        spacing: 6
                        Item {
                            width: 24; height: 24
                            anchors.verticalCenter: parent.verticalCenter
                            // The participant's picture, else the first letter of the name.
                            PersonaAvatar {
                                id: chipPicture
                                objectName: "groupChipPicture"
                                visible: showsImage
                                radius: 12
                                source: chip.modelData.avatarSource || ""
                            }
                            Rectangle {
                                visible: !chipPicture.showsImage
                                anchors.fill: parent
                                radius: 12
                                color: chip.accent
                                Text {
                                    anchors.centerIn: parent
                                    text: chip.modelData.initial
                                    font.bold: true
                                    color: "white"
                                }
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: chip.modelData.name
                            font.weight: Font.DemiBold
                            color: ThemeProvider.theme.onSurface
                        }
                    }
                    // A long press opens the editor even on a dimmed chip.
                    MouseArea {
                        anchors.fill: parent
                        onClicked: if (!chip.modelData.disabled) askModel.ask(chip.modelData.id)
                        onPressAndHold: {
                            participantEditor.made().openForParticipant(askModel, chip.modelData.id)
                        }
                    }
                    KeyTap {
                        onActivated: if (!chip.modelData.disabled) askModel.ask(chip.modelData.id)
                    }
                }
            }
        }
    }
}
