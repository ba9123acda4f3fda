import QtQuick
import QtQuick.Controls
import Parvel.App

// The theme editor: Colors, Style and Preview over one editor state. Save
// checks the name and description and hands the built theme to `saved`.
Rectangle {
    id: screen
    objectName: "themeEditor"
    // The stored theme to edit; empty creates a new one.
    property string themeId: ""
    property int tab: 0
    readonly property alias model: editor
    signal back()
    signal saved(ThemeEditorModel editor)
    color: ThemeProvider.theme.surface

    InputBarrier { anchors.fill: parent }

    ThemeEditorModel {
        id: editor
        onMessage: text => GlassToast.showFor("error_outline", text, 4000)
        onSaved: screen.saved(editor)
    }
    Component.onCompleted: editor.openTheme(screen.themeId)

    GlassPageHeader {
        id: header
        width: parent.width
        solid: true
        title: editor.title
        hasBack: true
        onBack: screen.back()
        ChatButton {
            objectName: "themeEditorSave"
            kind: "filled"
            text: AppLocalizations.current.text("save")
            onClicked: editor.save()
        }
    }
    ThemeTabBar {
        id: tabs
        y: header.height
        width: Math.min(parent.width, 720)
        x: Math.round((parent.width - width) / 2)
        labels: ["Colors", "Style", "Preview"]
        current: screen.tab
        onChosen: index => screen.tab = index
    }
    Rectangle {
        y: tabs.y + tabs.height
        width: parent.width
        height: 1
        color: Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g, ThemeProvider.theme.outlineVariant.b, 0.5)
    }
    Item {
        id: body
        y: tabs.y + tabs.height + 1
        width: parent.width
        height: parent.height - y
        // Readable line lengths on a wide window.
        readonly property real contentWidth: Math.min(width, 720)
        ThemeColorsTab {
            visible: screen.tab === 0
            editor: editor
            width: body.contentWidth
            height: parent.height
            anchors.horizontalCenter: parent.horizontalCenter
            onPickColor: (key, initial, showAlpha) => colorDialog.ask(initial, showAlpha, function(c) { editor.setColor(key, c) })
            onPickGradientColor: (index, initial) => colorDialog.ask(initial, false, function(c) { editor.setGradientColor(index, c) })
        }
        ThemeStyleTab {
            visible: screen.tab === 1
            editor: editor
            width: body.contentWidth
            height: parent.height
            anchors.horizontalCenter: parent.horizontalCenter
        }
        ThemePreviewTab {
            visible: screen.tab === 2
            editor: editor
            width: parent.width
            height: parent.height
        }
    }
    ThemeColorDialog { id: colorDialog; parent: Overlay.overlay }
}
