import QtQuick
import Parvel.App

// One diagnostics pane: a heading (with an optional action at its end), its
// status rows, an optional empty text and an optional button below.
Flickable {
    id: pane
    property string heading: ""
    property var rows: []
    property string emptyText: ""
    property string headerActionText: ""
    property string headerActionIcon: ""
    property string buttonText: ""
    property string buttonIcon: ""
    signal headerAction()
    signal buttonTapped()

    contentHeight: column.implicitHeight + 48
    clip: true

    Column {
        id: column
        x: 28; y: 24
        width: pane.width - 56
        spacing: 14

        Item {
            width: parent.width
            height: Math.max(headingText.implicitHeight, actionButton.visible ? actionButton.implicitHeight : 0)
            Text {
                id: headingText
                anchors.verticalCenter: parent.verticalCenter
                text: pane.heading
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleLarge
                font.weight: Font.Bold
            }
            ChatButton {
                id: actionButton
                objectName: "nerdsHeaderAction"
                visible: pane.headerActionText.length > 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: pane.headerActionText
                icon: pane.headerActionIcon
                kind: "text"
                onClicked: pane.headerAction()
            }
        }
        Text {
            visible: pane.rows.length === 0 && pane.emptyText.length > 0
            text: pane.emptyText
            color: ThemeProvider.theme.onSurfaceVariant
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
        }
        Repeater {
            model: pane.rows
            NerdsStatusRow {
                required property var modelData
                width: column.width
                label: modelData.label
                value: modelData.value
                tone: modelData.tone
            }
        }
        Item { width: 1; height: 4 }
        ChatButton {
            objectName: "nerdsPaneButton"
            visible: pane.buttonText.length > 0
            text: pane.buttonText
            icon: pane.buttonIcon
            kind: "tonal"
            onClicked: pane.buttonTapped()
        }
    }
}
