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
        id: chipStrip
        width: parent.width
        height: askModel.chips.length > 0 ? 40 : 0
        contentWidth: Math.max(width, chipRow.implicitWidth)
        // Cut only while the row scrolls sideways: a pulsing chip's glow reaches past the row.
        clip: contentWidth > width
        Row {
            id: chipRow
            // Centred while the chips fit, from the start once they scroll.
            x: Math.max(0, (chipStrip.width - implicitWidth) / 2)
            y: 2
            spacing: 8
            Repeater {
                model: askModel.chips
                delegate: GroupParticipantGlassChip {
                    required property var modelData
                    participant: modelData
                    onTapped: askModel.ask(modelData.id)
                    onLongPressed: participantEditor.made().openForParticipant(askModel, modelData.id)
                }
            }
        }
    }
}
