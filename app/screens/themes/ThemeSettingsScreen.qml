import QtQuick
import QtQuick.Controls
import Parvel.App

// Themes: pick, create, edit, delete and share the user's themes (My Themes),
// and get themes others shared (Community).
GlassSettingsScaffold {
    id: screen
    objectName: "themeSettings"
    property SettingsProvider settingsProvider: null
    property int tab: 0
    readonly property alias model: page
    title: AppLocalizations.current.text("themesTitle")

    ThemeSettingsModel {
        id: page
        settingsProvider: screen.settingsProvider
        onMessage: text => GlassToast.show("palette", text)
    }

    function openEditor(themeId) {
        editorPage.themeId = themeId
        editorPage.open()
    }

    // Cards and tabs keep a readable width on a wide window.
    readonly property real columnWidth: Math.min((tabs.parent ? tabs.parent.width : width) - 32, 760)
    readonly property real columnX: Math.round(((tabs.parent ? tabs.parent.width : width) - columnWidth) / 2)

    ThemeTabBar {
        id: tabs
        x: screen.columnX
        width: screen.columnWidth
        labels: ["My Themes", "Community"]
        current: screen.tab
        onChosen: index => screen.tab = index
    }
    Rectangle {
        y: tabs.height
        width: parent.width
        height: 1
        color: Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g, ThemeProvider.theme.outlineVariant.b, 0.5)
    }

    ListView {
        id: mine
        objectName: "myThemesList"
        visible: screen.tab === 0
        y: tabs.height + 13
        x: screen.columnX
        width: screen.columnWidth
        height: parent.height - y
        clip: true
        spacing: 12
        bottomMargin: 88
        model: page.myThemes
        delegate: ThemeCard {
            required property var modelData
            theme: modelData
            width: mine.width
            onTapped: page.select(modelData.id)
            onEditRequested: screen.openEditor(modelData.id)
            onUploadRequested: page.upload(modelData.id)
            onDeleteRequested: deleteDialog.ask(modelData.id)
        }
    }
    ChatButton {
        objectName: "themeCreate"
        visible: screen.tab === 0
        x: screen.columnX + screen.columnWidth - width
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        kind: "filled"
        icon: "add"
        text: AppLocalizations.current.text("createLabel")
        implicitHeight: 48
        onClicked: screen.openEditor("")
    }

    Item {
        id: community
        objectName: "communityTab"
        visible: screen.tab === 1
        y: tabs.height + 1
        width: parent.width
        height: parent.height - y
        readonly property string state: page.loadingCommunity ? "loading" : page.communityThemes.length === 0 ? "empty" : "list"

        BusyIndicator {
            objectName: "communityLoading"
            anchors.centerIn: parent
            visible: community.visible && community.state === "loading"
            running: visible
        }
        Column {
            objectName: "communityEmpty"
            visible: community.state === "empty"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 360)
            spacing: 10
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "palette"
                size: 64
                color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.3)
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Community themes"
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleMedium
                font.weight: Font.DemiBold
                color: ThemeProvider.theme.onSurface
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Browse and download themes shared by other users"
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.6)
            }
            Item { width: 1; height: 6 }
            ChatButton {
                objectName: "communityBrowse"
                anchors.horizontalCenter: parent.horizontalCenter
                kind: "filled"
                icon: "refresh"
                text: AppLocalizations.current.text("browse")
                onClicked: page.browse()
            }
        }
        ListView {
            id: gallery
            objectName: "communityList"
            visible: community.state === "list"
            x: screen.columnX
            y: 12
            width: screen.columnWidth
            height: parent.height - y
            clip: true
            spacing: 12
            bottomMargin: 16
            model: page.communityThemes
            // Pulling the list down past its top fetches the gallery again.
            onDragEnded: if (contentY < originY - 64) page.browse()
            delegate: CommunityThemeCard {
                required property var modelData
                theme: modelData
                width: gallery.width
                onGetRequested: page.get(modelData.id)
            }
        }
    }

    ChatDialogFrame {
        id: deleteDialog
        objectName: "themeDeleteDialog"
        property string themeId: ""
        parent: Overlay.overlay
        function ask(id) { themeId = id; open() }
        title: AppLocalizations.current.text("deleteThemeTitle")
        icon: "delete_outline"
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: deleteDialog.themeId.length > 0 ? page.deleteConfirmText(deleteDialog.themeId) : ""
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            color: ThemeProvider.theme.onSurface
        }
        actions: [
            ChatButton { objectName: "themeDeleteConfirm"; kind: "filled"; danger: true; text: AppLocalizations.current.text("delete"); onClicked: { deleteDialog.close(); page.remove(deleteDialog.themeId) } },
            ChatButton { text: AppLocalizations.current.text("cancel"); onClicked: deleteDialog.close() }
        ]
    }

    // The editor over the whole window; its Save hands the theme back here.
    Popup {
        id: editorPage
        objectName: "themeEditorPage"
        property string themeId: ""
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        background: Rectangle { color: ThemeProvider.theme.surface }
        Loader {
            anchors.fill: parent
            active: editorPage.opened
            sourceComponent: ThemeCreationScreen {
                themeId: editorPage.themeId
                onBack: Qt.callLater(editorPage.close)
                onSaved: editor => {
                    page.storeEditorResult(editor)
                    Qt.callLater(editorPage.close)
                }
            }
        }
    }
}
