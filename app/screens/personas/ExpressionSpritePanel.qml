import QtQuick
import Parvel.App

// The speaking persona's expression in the chat's lower right corner: the
// sprite itself, or a pill with a thumbnail and the expression's name.
Item {
    id: panel
    property QtObject chatProvider: null
    property SettingsProvider settingsProvider: null
    property real maxHeight: 600
    readonly property bool shown: sprite.shown

    ExpressionSpritePanelModel {
        id: sprite
        chatProvider: panel.chatProvider
        settingsProvider: panel.settingsProvider
        maxHeight: panel.maxHeight
    }

    visible: sprite.shown
    implicitWidth: !sprite.shown ? 0 : sprite.collapsed ? pill.width : sprite.spriteWidth
    implicitHeight: !sprite.shown ? 0 : sprite.collapsed ? pill.height : sprite.spriteHeight

    Rectangle {
        id: pill
        objectName: "spritePill"
        visible: sprite.collapsed
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 44
        width: pillRow.implicitWidth + 20
        radius: 24
        color: Qt.rgba(ThemeProvider.theme.surfaceContainerHighest.r, ThemeProvider.theme.surfaceContainerHighest.g,
                       ThemeProvider.theme.surfaceContainerHighest.b, 0.85)
        Accessible.role: Accessible.Button
        Accessible.name: AppLocalizations.current.format("spritePanelShow", { name: sprite.personaName })
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 8
            Rectangle {
                width: 32; height: 32; radius: 16
                clip: true
                color: ThemeProvider.theme.surfaceContainer
                anchors.verticalCenter: parent.verticalCenter
                Image {
                    anchors.fill: parent
                    source: sprite.collapsed ? sprite.spriteSource : ""
                    sourceSize.width: 64; sourceSize.height: 64
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    // Not kept in the process's picture cache, which outlives the window.
                    cache: false
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: sprite.label
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.labelLarge
                color: ThemeProvider.theme.onSurface
            }
        }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: sprite.toggleCollapsed() }
        KeyTap { onActivated: sprite.toggleCollapsed() }
    }

    // Expanded: the new picture fades in over the old one once it is decoded.
    Item {
        id: expanded
        objectName: "spriteImage"
        visible: !sprite.collapsed
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: sprite.spriteWidth
        height: sprite.spriteHeight
        Accessible.role: Accessible.Graphic
        Accessible.name: sprite.personaName + ": " + sprite.label
        property Image front: first
        Image {
            id: first
            anchors.fill: parent
            fillMode: Image.PreserveAspectFit
            verticalAlignment: Image.AlignBottom
            sourceSize.height: Math.ceil(sprite.spriteHeight * 2)
            asynchronous: true
            opacity: expanded.front === first && status === Image.Ready ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 220 } }
        }
        Image {
            id: second
            anchors.fill: parent
            fillMode: Image.PreserveAspectFit
            verticalAlignment: Image.AlignBottom
            sourceSize.height: Math.ceil(sprite.spriteHeight * 2)
            asynchronous: true
            opacity: expanded.front === second && status === Image.Ready ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 220 } }
        }
        function show(source) {
            if (sprite.collapsed || source === "" || expanded.front.source.toString() === source) return
            const back = expanded.front === first ? second : first
            back.source = source
        }
        Connections {
            target: first
            function onStatusChanged() { if (first.status === Image.Ready && expanded.front !== first && first.source.toString() === sprite.spriteSource) expanded.front = first }
        }
        Connections {
            target: second
            function onStatusChanged() { if (second.status === Image.Ready && expanded.front !== second && second.source.toString() === sprite.spriteSource) expanded.front = second }
        }
        Connections {
            target: sprite
            function onChanged() { expanded.show(sprite.spriteSource) }
        }
        Component.onCompleted: if (sprite.spriteSource !== "") first.source = sprite.spriteSource
        TapHandler { onTapped: sprite.toggleCollapsed() }
        KeyTap { onActivated: sprite.toggleCollapsed() }
    }
}
