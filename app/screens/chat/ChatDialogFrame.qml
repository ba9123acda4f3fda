import QtQuick
import QtQuick.Controls
import Parvel.App

// The chat's small modal dialogs: a rounded card centred over the screen, a
// 45 % black barrier, Escape or a tap outside closes it (the caller treats
// that as "no answer"). Content goes between the title and the actions.
Popup {
    id: dialog
    property string title: ""
    property string icon: ""
    property real maxWidth: 440
    property alias actions: actionRow.data
    default property alias body: bodyColumn.data
    readonly property bool dark: ThemeProvider.theme.dark
    // Enter that no field takes presses the main action: the first filled
    // button of the actions that can be pressed, else the only one.
    function submit() {
        const shown = []
        for (let i = 0; i < actionRow.children.length; ++i) {
            const b = actionRow.children[i]
            if (b.visible && b.enabled && b.clicked !== undefined) shown.push(b)
        }
        const main = shown.find(b => b.kind === "filled") ?? (shown.length === 1 ? shown[0] : null)
        if (main) main.clicked()
    }

    modal: true
    dim: true
    focus: true
    padding: 22
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(maxWidth, (parent ? parent.width : maxWidth) - 32)
    // A height of its own, never taller than the screen: a popup left to its content's height is
    // resized by Qt whenever it overflows the window, and its content sets it back, for ever.
    height: Math.min(implicitHeight, parent ? parent.height : implicitHeight)
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 24
        color: dialog.dark ? Qt.rgba(0.09, 0.10, 0.13, 1) : Qt.rgba(0.98, 0.98, 0.99, 1)
        border.width: 1
        border.color: dialog.dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.08)
    }
    contentItem: Column {
        spacing: 14
        Row {
            spacing: 10
            visible: dialog.title.length > 0
            AppIcon {
                visible: dialog.icon.length > 0
                name: dialog.icon
                size: 22
                color: ThemeProvider.theme.primary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: dialog.title
                width: dialog.availableWidth - (dialog.icon.length > 0 ? 32 : 0)
                wrapMode: Text.Wrap
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleMedium
                font.weight: Font.Bold
                color: ThemeProvider.theme.onSurface
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Column {
            id: bodyColumn
            width: dialog.availableWidth
            spacing: 10
        }
        Flow {
            id: actionRow
            width: dialog.availableWidth
            spacing: 8
            layoutDirection: Qt.RightToLeft
        }
    }
}
