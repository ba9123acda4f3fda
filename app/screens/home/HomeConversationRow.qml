import QtQuick
import QtQuick.Controls
import Parvel.App

// One conversation of the home list: avatar, title, one-line subtitle, the time
// (or a spinner while it opens) and the row menu. Outside selection mode the row
// slides sideways to uncover rename and delete; with the keyboard, Enter opens
// it, F2 renames and Delete deletes. Everything comes from its roles.
Item {
    id: row
    required property int index
    required property string conversationId
    required property string title
    required property string subtitle
    required property string timeText
    required property string avatarUrl
    required property string accent
    required property bool isBranch
    required property bool unread
    required property bool isGenerating
    required property bool isGroupChat
    required property bool isSelected
    required property bool isOpening
    // A group chat's first three members: {color, avatarUrl, initial}.
    required property var groupMembers
    property bool selectionMode: false
    property bool compact: false
    signal tapped()
    signal longPressed()
    signal menuChosen(string action)
    // The row's menu trigger was pressed; the list opens its menu next to anchor.
    signal menuRequested(Item anchor)
    // The list's menu is open for this row: its trigger keeps no tooltip.
    property bool menuOpen: false

    readonly property bool dark: ThemeProvider.theme.dark
    readonly property var t: AppLocalizations.texts
    readonly property real avatarRadius: isBranch ? 20 : 26
    // The list scrolls: an uncovered action pane closes.
    property bool listMoving: false
    readonly property real paneWidth: width * 0.32
    property real swipeX: 0

    implicitHeight: content.implicitHeight + (compact ? 20 : 32)
    // The keyboard's stop is the row's key tap (with its ring); the keys it
    // passes on (F2, Delete) come up to the row.
    onListMovingChanged: if (listMoving) swipeX = 0
    onSelectionModeChanged: swipeX = 0
    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) row.tapped()
        else if (row.selectionMode) return
        else if (event.key === Qt.Key_F2) row.menuChosen("rename")
        else if (event.key === Qt.Key_Delete) row.menuChosen("delete")
        else return
        event.accepted = true
    }

    // The action pane the slide uncovers at the row's end; made only while
    // the row is slid open, so showing many rows stays quick.
    Loader {
        id: swipePane
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        // Opens like a drawer: only the uncovered part is drawn.
        width: -row.swipeX
        clip: true
        active: row.swipeX < 0
        visible: active
        sourceComponent: Row {
            layoutDirection: Qt.RightToLeft
            rightPadding: 12
            spacing: 12
            Repeater {
                model: [
                    { action: "delete", icon: "delete", color: ThemeProvider.theme.error, tip: row.t.delete ?? "Delete" },
                    { action: "rename", icon: "edit", color: AppPalette.slateGrey, tip: row.t.rename ?? "Rename" }
                ]
                delegate: Rectangle {
                    required property var modelData
                    width: 48
                    height: 48
                    radius: 24
                    color: modelData.color
                    AppIcon { anchors.centerIn: parent; name: modelData.icon; size: 22; color: "white" }
                    ToolTipArea { text: modelData.tip }
                    TapHandler {
                        onTapped: {
                            row.swipeX = 0
                            row.menuChosen(modelData.action)
                        }
                    }
                    KeyTap {
                        onActivated: {
                            row.swipeX = 0
                            row.menuChosen(modelData.action)
                        }
                    }
                }
            }
        }
    }
    DragHandler {
        id: swipeDrag
        target: null
        enabled: !row.selectionMode
        yAxis.enabled: false
        property real startX: 0
        onActiveChanged: {
            if (active) startX = row.swipeX
            else row.swipeX = row.swipeX < -row.paneWidth / 2 ? -row.paneWidth : 0
        }
        onTranslationChanged: if (active) row.swipeX = Math.max(-row.paneWidth, Math.min(0, startX + translation.x))
    }
    Behavior on swipeX { enabled: !swipeDrag.active; NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }

    Item {
        id: slider
        x: row.swipeX
        width: row.width
        height: row.height
        Rectangle {
            id: highlight
            anchors.fill: parent
            anchors.leftMargin: row.isBranch ? 16 : 0
            radius: 16
            readonly property color base: ThemeProvider.theme.primaryContainer
            color: row.isSelected ? Qt.rgba(base.r, base.g, base.b, row.selectionMode ? 0.35 : (row.dark ? 0.45 : 0.55))
                                  : (tap.containsMouse || rowKey.activeFocus ? Qt.rgba(base.r, base.g, base.b, 0.15) : "transparent")
            Behavior on color { ColorAnimation { duration: 160 } }
        }
        MouseArea {
            id: tap
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                if (row.swipeX < 0) { row.swipeX = 0; return }
                row.tapped()
            }
            onPressAndHold: if (!row.selectionMode) row.longPressed()
        }
        KeyTap {
            id: rowKey
            onActivated: {
                if (row.swipeX < 0) { row.swipeX = 0; return }
                row.tapped()
            }
        }
        Row {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: (row.isBranch ? 16 : 0) + (row.compact ? 12 : 18)
            anchors.rightMargin: row.compact ? 8 : 14
            spacing: row.compact ? 12 : 16

            Loader {
                active: row.selectionMode
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: CheckBox {
                    checked: row.isSelected
                    onClicked: row.tapped()
                }
            }
            Item {
                width: row.avatarRadius * 2
                height: width
                anchors.verticalCenter: parent.verticalCenter
                // A group chat with members: up to three overlapping circles.
                Repeater {
                    model: row.isGroupChat ? row.groupMembers : []
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        readonly property real c: row.avatarRadius * 0.55
                        readonly property color tint: modelData.color.length > 0 ? modelData.color : ThemeProvider.theme.primary
                        objectName: "homeGroupMember"
                        x: index * 0.9 * c
                        y: index === 1 ? 0 : 0.4 * c
                        z: index
                        width: 2 * c
                        height: width
                        radius: c
                        color: ThemeProvider.theme.surface
                        border.width: 1.5
                        border.color: ThemeProvider.theme.surface
                        Rectangle {
                            anchors.fill: parent
                            anchors.margins: 1.5
                            radius: width / 2
                            color: Qt.rgba(tint.r, tint.g, tint.b, 0.2)
                            clip: true
                            Text {
                                anchors.centerIn: parent
                                visible: modelData.avatarUrl.length === 0
                                text: modelData.initial
                                color: tint
                                font.family: ThemeProvider.theme.fontFamily
                                font.pixelSize: 0.7 * c
                                font.weight: Font.Bold
                            }
                            // Cut to the circle (an item's clip is square).
                            PersonaAvatar {
                                visible: modelData.avatarUrl.length > 0 && showsImage
                                radius: parent.width / 2
                                source: modelData.avatarUrl
                            }
                        }
                    }
                }
                Rectangle {
                    id: avatar
                    visible: !(row.isGroupChat && row.groupMembers.length > 0)
                    anchors.fill: parent
                    radius: width / 2
                    readonly property color container: ThemeProvider.theme.primaryContainer
                    color: row.avatarUrl.length > 0 ? "transparent"
                         : row.accent.length > 0 ? row.accent
                         : Qt.rgba(container.r, container.g, container.b, row.dark ? 0.6 : 1)
                    border.width: row.isGenerating ? 2 : 0
                    border.color: ThemeProvider.theme.primary
                    clip: true
                    // Made only for rows with a picture: most rows have none.
                    Loader {
                        anchors.fill: parent
                        anchors.margins: row.isGenerating ? 4 : 0
                        active: row.avatarUrl.length > 0
                        // Cut to the circle (an item's clip is square); not kept in
                        // the process's picture cache, which outlives the window.
                        sourceComponent: PersonaAvatar {
                            visible: showsImage
                            radius: Math.min(parent.width, parent.height) / 2
                            source: row.avatarUrl
                        }
                    }
                    AppIcon {
                        anchors.centerIn: parent
                        visible: row.avatarUrl.length === 0
                        size: row.avatarRadius - 6
                        name: row.isGroupChat ? "groups" : row.isGenerating ? "auto_awesome"
                            : row.isBranch ? "call_split" : "chat_bubble_outline"
                        color: row.accent.length > 0 ? "white" : ThemeProvider.theme.onPrimaryContainer
                    }
                }
                UnreadDot {
                    color: ThemeProvider.theme.primary
                    visible: row.unread && !row.isGenerating
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: -1
                }
            }
            Column {
                width: content.width - x - trailing.width - (menu.visible ? menu.width + content.spacing : 0) - content.spacing
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Row {
                    width: parent.width
                    spacing: 4
                    Loader {
                        active: row.isBranch
                        visible: active
                        anchors.verticalCenter: parent.verticalCenter
                        sourceComponent: AppIcon {
                            name: "call_split"
                            size: 14
                            color: ThemeProvider.theme.onSurfaceVariant
                        }
                    }
                    Text {
                        width: parent.width - (row.isBranch ? 18 : 0)
                        text: row.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: "Poppins"
                        font.pixelSize: (row.compact ? ThemeProvider.theme.bodyLarge - 0.5 : ThemeProvider.theme.bodyLarge + 0.5)
                        font.weight: row.unread ? Font.Bold : Font.DemiBold
                        color: ThemeProvider.theme.onSurface
                    }
                }
                Text {
                    width: parent.width
                    text: row.isGenerating ? "Generating..." : row.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                    color: row.isGenerating ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurfaceVariant
                }
            }
            Item {
                id: trailing
                width: row.compact ? (row.isOpening ? 12 : 0) : Math.max(timeLabel.implicitWidth, 14)
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                Loader {
                    anchors.centerIn: parent
                    active: row.isOpening
                    sourceComponent: BusyIndicator {
                        running: visible
                        width: row.compact ? 12 : 14
                        height: width
                    }
                }
                Text {
                    id: timeLabel
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !row.compact && !row.isOpening
                    text: row.timeText
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.labelSmall
                    color: ThemeProvider.theme.onSurfaceVariant
                }
            }
            // The menu itself is the list's: one for all rows keeps each row light.
            Item {
                id: menu
                objectName: "rowMenuButton"
                visible: !row.selectionMode
                width: 22
                height: 22
                anchors.verticalCenter: parent.verticalCenter
                AppIcon {
                    name: "more_horiz"
                    size: 22
                    color: ThemeProvider.theme.onSurfaceVariant
                }
                MouseArea {
                    id: menuTap
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: row.menuRequested(menu)
                }
                KeyTap {
                    onActivated: row.menuRequested(menu)
                }
                ToolTip.visible: menuTap.containsMouse && !row.menuOpen
                ToolTip.text: row.t.moreTooltip ?? "More"
                ToolTip.delay: 500
            }
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: row.compact ? 12 : 24
        anchors.rightMargin: row.compact ? 12 : 24
        height: 1
        color: ThemeProvider.theme.outlineVariant
        opacity: 0.4
    }
}
