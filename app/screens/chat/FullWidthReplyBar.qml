import QtQuick
import Parvel.App

// The actions of a full-width reply: its versions, a copy button and one
// overflow menu with the labelled actions, reading aloud and a picture among
// them (the picture's progress shows beside the copy button while it is made).
// `hasContent` is false when there is nothing to offer; the bubble then
// leaves the bar out.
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

    // The menu: reading aloud first, the picture before Delete. The picture
    // is offered whatever else runs (while another reply is written the chat's
    // own actions are gone, the picture's is not).
    readonly property var menuItems: {
        const items = []
        if (bar.copyText.length > 0 && bar.messageId.length > 0)
            items.push({ value: "readAloud", label: AppLocalizations.texts.readAloud ?? "", icon: "volume_up" })
        const picture = { value: "image", label: AppLocalizations.texts.imageGeneration ?? "", icon: "auto_awesome" }
        let pictureShown = false
        for (let i = 0; i < bar.actions.length; ++i) {
            if (bar.actions[i].value === "delete" && imageGen.offered) {
                items.push(picture)
                pictureShown = true
            }
            items.push(bar.actions[i])
        }
        if (!pictureShown && imageGen.offered) items.push(picture)
        return items
    }
    readonly property bool hasContent: copyText.length > 0 || versionCount > 1 || menuItems.length > 0 || imageGen.busy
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
    // Kept off the row: the menu's "Read aloud" starts and stops it.
    ReadAloudButton {
        id: readAloud
        objectName: "readAloudButton"
        visible: false
        chatProvider: bar.chatProvider
        settingsProvider: bar.settingsProvider
        messageId: bar.messageId
        tint: bar.tint
        iconSize: bar.iconSize
        anchors.verticalCenter: parent.verticalCenter
    }
    // Only while the picture is made: its progress and the cancel.
    ImageGenButton {
        id: imageGen
        objectName: "imageGenButton"
        visible: busy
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
        visible: bar.menuItems.length > 0
        items: bar.menuItems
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
        onSelected: function(value) {
            if (value === "readAloud") readAloud.toggle()
            else if (value === "image") imageGen.start()
            else bar.actionChosen(value)
        }
        anchors.verticalCenter: parent.verticalCenter
    }
}
