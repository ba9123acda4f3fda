import QtQuick
import Parvel.App

// The actions under a bubble: versions, the model's short name, copy, then the
// labelled actions (regenerate, edit, branch, delete) as icons with tooltips.
Row {
    id: actionRow
    property var actions: []
    property int versionCount: 0
    property int versionIndex: 0
    property string copyText: ""
    property string modelLabel: ""
    property color tint: ThemeProvider.theme.onSurface
    property real iconSize: 18
    // The picture action reads the engine's image queue for this message.
    property ChatProvider chatProvider: null
    property SettingsProvider settingsProvider: null
    property string messageId: ""
    // Replies carry the read-aloud control.
    property bool readAloud: false
    signal copyRequested(string text)
    signal actionChosen(string value)
    signal versionSelected(int index)

    spacing: 4

    VersionSwitcher {
        count: actionRow.versionCount
        current: actionRow.versionIndex
        tint: actionRow.tint
        iconSize: actionRow.iconSize - 2
        onSelected: function(index) { actionRow.versionSelected(index) }
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        textFormat: Text.PlainText
        visible: actionRow.modelLabel.length > 0
        width: Math.min(implicitWidth, 180)
        text: actionRow.modelLabel
        font.pixelSize: ThemeProvider.theme.labelSmall - 1
        elide: Text.ElideRight
        color: Qt.rgba(ThemeProvider.theme.onSurfaceVariant.r, ThemeProvider.theme.onSurfaceVariant.g, ThemeProvider.theme.onSurfaceVariant.b, 0.72)
        anchors.verticalCenter: parent.verticalCenter
    }
    CopyButton {
        visible: actionRow.copyText.length > 0
        text: actionRow.copyText
        tint: actionRow.tint
        size: actionRow.iconSize
        onCopyRequested: function(text) { actionRow.copyRequested(text) }
        anchors.verticalCenter: parent.verticalCenter
    }
    ReadAloudButton {
        objectName: "readAloudButton"
        visible: actionRow.readAloud && actionRow.messageId.length > 0
        chatProvider: actionRow.chatProvider
        settingsProvider: actionRow.settingsProvider
        messageId: actionRow.messageId
        tint: actionRow.tint
        iconSize: actionRow.iconSize
        anchors.verticalCenter: parent.verticalCenter
    }
    ImageGenButton {
        objectName: "imageGenButton"
        chatProvider: actionRow.chatProvider
        settingsProvider: actionRow.settingsProvider
        messageId: actionRow.messageId
        tint: actionRow.tint
        iconSize: 14
        anchors.verticalCenter: parent.verticalCenter
    }
    Repeater {
        model: actionRow.actions
        delegate: BubbleAction {
            required property var modelData
            objectName: "action_" + modelData.value
            icon: modelData.icon
            label: modelData.label
            size: actionRow.iconSize
            tint: actionRow.tint
            onActivated: actionRow.actionChosen(modelData.value)
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        }
    }
}
