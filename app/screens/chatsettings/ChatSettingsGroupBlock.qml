import QtQuick
import QtQuick.Controls
import Parvel.App

// Group chats: the turn mode with its description, the "@" tip and the four group switches.
Column {
    id: block
    property chatSettingsView view
    property QtObject dialogModel: null
    readonly property bool autonomous: block.view.autonomousMode

    width: parent ? parent.width : 300
    spacing: 10

    Row {
        spacing: 8
        AppIcon { name: "groups"; size: 20; color: ThemeProvider.theme.primary; anchors.verticalCenter: parent.verticalCenter }
        Text {
            text: "Group Chat"
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium + 1
            font.weight: Font.Bold
            color: ThemeProvider.theme.onSurface
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Text {
        text: "Turn Mode"
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
        font.weight: Font.DemiBold
        color: ThemeProvider.theme.onSurface
    }
    Text {
        width: parent.width
        text: block.view.turnModeDescription
        wrapMode: Text.Wrap
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
        color: ThemeProvider.theme.onSurfaceVariant
    }
    Row {
        spacing: 8
        Repeater {
            model: [{ id: "roundRobin", label: "Auto" }, { id: "manual", label: "Manual" }, { id: "random", label: "Random" }]
            delegate: ChatButton {
                required property var modelData
                visible: modelData.id !== "random" || block.autonomous
                text: modelData.label
                kind: block.view.turnMode === modelData.id ? "filled" : "outlined"
                onClicked: if (block.dialogModel) block.dialogModel.setTurnMode(modelData.id)
            }
        }
    }
    Rectangle {
        width: parent.width
        height: tip.implicitHeight + 16
        radius: 10
        color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.08)
        Row {
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            AppIcon { name: "alternate_email"; size: 16; color: ThemeProvider.theme.primary }
            Text {
                id: tip
                width: block.width - 44
                text: "Tip: type @Name (e.g. @Quill) to address only that participant in any mode."
                wrapMode: Text.Wrap
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.onSurface
            }
        }
    }
    Repeater {
        model: [{ id: "autonomousMode", title: "Autonomous AI Conversations", subtitle: "AIs can organically continue the conversation without you typing." },
                { id: "respondToUserOnly", title: "Reply to user only", subtitle: "Each participant ignores other AIs entirely. Stops cross-talk on small models." },
                { id: "parallelStreaming", title: "Parallel Streaming", subtitle: "Stream all participants simultaneously (faster, more memory)." },
                { id: "autoLoadUnload", title: "Auto Load/Unload", subtitle: "Load each model on demand, unload when done. Saves VRAM." }]
        delegate: SwitchBox {
            required property var modelData
            title: modelData.title
            subtitle: modelData.subtitle
            checked: block.view[modelData.id] ?? false
            onToggled: function(on) { if (block.dialogModel) block.dialogModel.setGroupFlag(modelData.id, on) }
        }
    }
}
