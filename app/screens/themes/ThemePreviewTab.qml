import QtQuick
import QtQuick.Shapes
import Parvel.App

// The Preview tab: a header bar, three conversation rows and three bubbles,
// drawn with the theme as Save would build it.
Item {
    id: tab
    // The screen passes its editor; alone (as in tests) the tab shows a new theme.
    property ThemeEditorModel editor: ThemeEditorModel {}
    readonly property var p: editor.preview
    readonly property AppThemeData t: editor.previewTheme
    readonly property string family: (p.fontFamily ?? "").length > 0 ? p.fontFamily : ThemeProvider.theme.fontFamily
    clip: true

    function faded(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    Rectangle {
        objectName: "previewBackground"
        anchors.fill: parent
        color: tab.p.background ?? "transparent"
        visible: tab.p.hasGradient !== true
    }
    // Top-left to bottom-right through the gradient colours.
    Shape {
        id: gradientBackground
        objectName: "previewGradient"
        anchors.fill: parent
        visible: tab.p.hasGradient === true
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                id: fill
                x1: 0; y1: 0
                x2: gradientBackground.width; y2: gradientBackground.height
            }
            PathLine { x: gradientBackground.width; y: 0 }
            PathLine { x: gradientBackground.width; y: gradientBackground.height }
            PathLine { x: 0; y: gradientBackground.height }
            PathLine { x: 0; y: 0 }
        }
        Component { id: stopMaker; GradientStop {} }
        // One stop per gradient colour, made once and kept: a change of the
        // colours sets them again, and every other change (each key typed in
        // the name) leaves them alone.
        property var stopPool: []
        property string drawnColours: ""
        function rebuild() {
            const colors = tab.p.gradient ?? []
            const key = colors.map(c => String(c)).join(",")
            if (key === drawnColours && stopPool.length === colors.length) return
            drawnColours = key
            const pool = stopPool.slice(0, colors.length)
            const extra = stopPool.slice(colors.length)
            while (pool.length < colors.length) pool.push(stopMaker.createObject(fill))
            for (let i = 0; i < colors.length; ++i) {
                pool[i].position = colors.length === 1 ? 0 : i / (colors.length - 1)
                pool[i].color = colors[i]
            }
            fill.stops = pool
            stopPool = pool
            for (const stop of extra) stop.destroy()
        }
    }
    Connections { target: tab.editor; function onChanged() { gradientBackground.rebuild() } }
    Component.onCompleted: gradientBackground.rebuild()

    component SectionText: Text {
        font.family: tab.family
        font.pixelSize: ThemeProvider.theme.labelMedium
        font.weight: Font.DemiBold
        color: tab.faded(tab.t.onSurface, 0.6)
    }
    component Avatar: Rectangle {
        property real r: 20
        property string symbol: "smart_toy"
        property color fill: tab.t.primaryContainer
        property color ink: tab.t.onPrimaryContainer
        property real symbolSize: r * 0.6
        width: 2 * r
        height: 2 * r
        radius: r
        color: fill
        AppIcon { anchors.centerIn: parent; name: parent.symbol; size: parent.symbolSize; color: parent.ink }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        Column {
            id: column
            y: 16
            width: Math.min(tab.width - 32, 720)
            x: Math.max(16, (tab.width - width) / 2)
            spacing: 12

            Rectangle {
                objectName: "previewHeader"
                width: parent.width
                height: 56
                radius: 12
                color: tab.p.headerColor ?? "transparent"
                Row {
                    x: 8
                    width: parent.width - 16
                    height: parent.height
                    spacing: 10
                    AppIcon { name: "arrow_back"; size: 22; color: tab.t.onSurface; anchors.verticalCenter: parent.verticalCenter }
                    Avatar {
                        objectName: "previewHeaderAvatar"
                        visible: tab.p.showAvatars === true
                        r: tab.p.headerAvatarRadius ?? 18
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "previewTitle"
                        width: parent.width - 22 - 22 - 30 - (tab.p.showAvatars === true ? 2 * (tab.p.headerAvatarRadius ?? 18) + 10 : 0)
                        anchors.verticalCenter: parent.verticalCenter
                        text: tab.p.title ?? ""
                        elide: Text.ElideRight
                        font.family: tab.family
                        font.pixelSize: ThemeProvider.theme.titleMedium + 2
                        font.weight: Font.DemiBold
                        color: tab.t.onSurface
                    }
                    AppIcon { name: "more_vert"; size: 22; color: tab.t.onSurface; anchors.verticalCenter: parent.verticalCenter }
                }
            }

            SectionText { text: "Conversation List" }
            Rectangle {
                objectName: "previewList"
                width: parent.width
                height: rows.implicitHeight + 8
                radius: 16
                color: tab.p.listColor ?? "transparent"
                Column {
                    id: rows
                    y: 4
                    width: parent.width
                    Repeater {
                        model: [["Weekend plans", "Sure! Here are some ideas...", "2:45 PM"],
                                ["Parvel", "The build succeeded.", "Yesterday"],
                                ["Recipe ideas", "Try the pasta recipe I...", "Mon"]]
                        delegate: Item {
                            id: convo
                            required property var modelData
                            width: rows.width
                            height: Math.max(64, 2 * (tab.p.listAvatarRadius ?? 22) + 16)
                            Avatar {
                                id: convoAvatar
                                x: 12
                                anchors.verticalCenter: parent.verticalCenter
                                r: tab.p.listAvatarRadius ?? 22
                                symbol: tab.p.showAvatars === true ? "smart_toy" : "chat_bubble_outline"
                                symbolSize: r - 6
                            }
                            Column {
                                x: convoAvatar.x + convoAvatar.width + 12
                                width: time.x - x - 8
                                anchors.verticalCenter: parent.verticalCenter
                                Text { width: parent.width; text: convo.modelData[0]; elide: Text.ElideRight; font.family: tab.family; font.pixelSize: ThemeProvider.theme.bodyMedium; font.weight: Font.Medium; color: tab.t.onSurface }
                                Text { width: parent.width; text: convo.modelData[1]; elide: Text.ElideRight; maximumLineCount: 1; font.family: tab.family; font.pixelSize: ThemeProvider.theme.labelMedium; color: tab.faded(tab.t.onSurface, 0.5) }
                            }
                            Text {
                                id: time
                                anchors.right: parent.right
                                anchors.rightMargin: 12
                                anchors.verticalCenter: parent.verticalCenter
                                text: convo.modelData[2]
                                font.pixelSize: ThemeProvider.theme.labelSmall
                                color: tab.faded(tab.t.onSurface, 0.4)
                            }
                        }
                    }
                }
            }

            SectionText { text: "Chat Bubbles" }
            Repeater {
                model: [[true, "Hey! What should I cook for dinner?"],
                        [false, "How about a simple pasta aglio e olio? It only takes 20 minutes and needs garlic, olive oil, chili flakes, and spaghetti."],
                        [true, "That sounds great, thanks!"]]
                delegate: Item {
                    id: bubbleRow
                    required property var modelData
                    readonly property bool user: modelData[0]
                    readonly property real avatarR: tab.p.bubbleAvatarRadius ?? 20
                    readonly property bool avatars: tab.p.showAvatars === true
                    width: column.width
                    height: Math.max(bubble.height, avatars ? 2 * avatarR : 0)
                    Avatar {
                        id: bubbleAvatar
                        visible: bubbleRow.avatars
                        anchors.bottom: parent.bottom
                        x: bubbleRow.user ? parent.width - width : 0
                        r: bubbleRow.avatarR
                        symbol: bubbleRow.user ? "person" : "smart_toy"
                        fill: bubbleRow.user ? tab.t.secondaryContainer : tab.t.primaryContainer
                        ink: bubbleRow.user ? tab.t.onSecondaryContainer : tab.t.onPrimaryContainer
                    }
                    ThemeBubbleShape {
                        id: bubble
                        objectName: bubbleRow.user ? "previewUserBubble" : "previewAssistantBubble"
                        readonly property real padX: tab.p.bubblePadX ?? 16
                        readonly property real padY: tab.p.bubblePadY ?? 10
                        readonly property real maxWidth: Math.min(tab.width * 0.65, bubbleRow.width - (bubbleRow.avatars ? 2 * bubbleRow.avatarR + 6 : 0))
                        anchors.bottom: parent.bottom
                        x: bubbleRow.user ? (bubbleRow.avatars ? bubbleAvatar.x - 6 - width : parent.width - width)
                                          : (bubbleRow.avatars ? bubbleAvatar.width + 6 : 0)
                        width: bubbleText.width + 2 * padX
                        height: bubbleText.height + 2 * padY
                        fill: bubbleRow.user ? (tab.p.userBubble ?? "grey") : (tab.p.assistantBubble ?? "grey")
                        corners: bubbleRow.user ? (tab.p.userCorners ?? [16, 16, 16, 16]) : (tab.p.assistantCorners ?? [16, 16, 16, 16])
                        Text {
                            id: bubbleText
                            x: bubble.padX
                            y: bubble.padY
                            width: Math.min(implicitWidth, bubble.maxWidth - 2 * bubble.padX)
                            text: bubbleRow.modelData[1]
                            wrapMode: Text.Wrap
                            font.family: tab.family
                            font.pixelSize: ThemeProvider.theme.bodyMedium
                            color: bubbleRow.user ? (tab.p.userBubbleText ?? "black") : (tab.p.assistantBubbleText ?? "black")
                        }
                    }
                }
            }
        }
    }
}
