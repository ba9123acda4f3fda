import QtQuick
import Parvel.App

// The actions of a full-width reply: its versions, a copy button and one
// overflow menu with the labelled actions. `hasContent` is false when there is
// nothing to offer; the bubble then leaves the bar out.
Row {
    id: bar
    property var actions: []
    property int versionCount: 0
    property int versionIndex: 0
    property string copyText: ""
    property bool isLatestTurn: false
    property color tint: ThemeProvider.theme.onSurface
    property real iconSize: 18
    // The picture action reads the engine's image queue for this message.
    property ChatProvider chatProvider: null
    property SettingsProvider settingsProvider: null
    property string messageId: ""
    signal copyRequested(string text)
    signal actionChosen(string value)
    signal versionSelected(int index)

    readonly property bool hasContent: copyText.length > 0 || versionCount > 1 || actions.length > 0
    spacing: 4

    VersionSwitcher {
        count: bar.versionCount
        current: bar.versionIndex
        tint: bar.tint
        iconSize: bar.iconSize - 2
        onSelected: function(index) { bar.versionSelected(index) }
        anchors.verticalCenter: parent.verticalCenter
    }
    CopyButton {
        visible: bar.copyText.length > 0
        text: bar.copyText
        tint: bar.tint
        size: bar.iconSize
        onCopyRequested: function(text) { bar.copyRequested(text) }
        anchors.verticalCenter: parent.verticalCenter
    }
    ReadAloudButton {
        objectName: "readAloudButton"
        visible: bar.messageId.length > 0
        chatProvider: bar.chatProvider
        settingsProvider: bar.settingsProvider
        messageId: bar.messageId
        tint: bar.tint
        iconSize: bar.iconSize
        anchors.verticalCenter: parent.verticalCenter
    }
    ImageGenButton {
        objectName: "imageGenButton"
        chatProvider: bar.chatProvider
        settingsProvider: bar.settingsProvider
        messageId: bar.messageId
        tint: bar.tint
        iconSize: 14
        anchors.verticalCenter: parent.verticalCenter
    }
    GlassPopupMenuButton {
        id: menu
        objectName: "replyMenu"
        visible: bar.actions.length > 0
        items: bar.actions
        tooltip: AppLocalizations.texts.moreOptions ?? ""
        offsetX: 0
        offsetY: 6
        menuWidth: 196
        compact: true
        preferUpwards: bar.isLatestTurn
        width: bar.iconSize + 4 + 12
        height: bar.iconSize + 4 + 12
        trigger: AppIcon {
            x: 6; y: 6
            name: "more_horiz"
            size: bar.iconSize + 4
            color: Qt.rgba(bar.tint.r, bar.tint.g, bar.tint.b, 0.7)
        }
        onSelected: function(value) { bar.actionChosen(value) }
        anchors.verticalCenter: parent.verticalCenter
    }
}
