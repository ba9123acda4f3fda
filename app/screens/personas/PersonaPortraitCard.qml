import QtQuick
import QtQuick.Controls
import Parvel.App

// A tall card of the persona grid: the portrait above, name and badges below.
Rectangle {
    id: card
    property var entry: ({})
    signal tapped()
    signal profileRequested()
    signal editRequested()
    signal duplicateRequested()
    signal deleteRequested()

    readonly property bool dark: ThemeProvider.theme.dark
    readonly property color accent: entry.hasColor ? entry.color
                                    : (entry.accent && entry.accent.a > 0 ? entry.accent : ThemeProvider.theme.primary)
    radius: 20
    color: dark ? Qt.rgba(ThemeProvider.theme.surfaceContainerHighest.r, ThemeProvider.theme.surfaceContainerHighest.g,
                          ThemeProvider.theme.surfaceContainerHighest.b, 0.45)
                : ThemeProvider.theme.surfaceContainerLowest
    border.width: entry.active ? 2.5 : 1
    border.color: entry.active ? ThemeProvider.theme.primary
                               : Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g,
                                         ThemeProvider.theme.outlineVariant.b, dark ? 0.35 : 0.55)

    TapHandler { onTapped: card.tapped(); onLongPressed: card.profileRequested() }
    KeyTap { onActivated: card.tapped() }

    Item {
        id: art
        // Inset like a framed picture: square picture corners never cross the card's round ones.
        x: 6; y: 6
        width: parent.width - 12
        height: parent.height - 70
        clip: true
        Rectangle {
            anchors.fill: parent
            radius: 14
            visible: (card.entry.avatarSource || "").length === 0 || card.entry.isPack
            gradient: Gradient {
                orientation: Gradient.Vertical
                GradientStop { position: 0; color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, card.entry.isPack ? 0.25 : 0.85) }
                GradientStop { position: 0.6; color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, card.entry.isPack ? 0.25 : 0.45) }
                GradientStop { position: 1; color: card.entry.isPack ? Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.25) : Qt.rgba(0, 0, 0, 0.55) }
            }
        }
        AppIcon {
            anchors.centerIn: parent
            visible: (card.entry.avatarSource || "").length === 0
            name: "face"
            size: 56
            color: Qt.rgba(1, 1, 1, 0.7)
        }
        Image {
            id: portrait
            anchors.fill: parent
            source: card.entry.avatarSource || ""
            sourceSize: Qt.size(width * 2, height * 2)
            fillMode: card.entry.isPack ? Image.PreserveAspectFit : Image.PreserveAspectCrop
            verticalAlignment: card.entry.isPack ? Image.AlignVCenter : Image.AlignTop
            asynchronous: true
            // Not kept in the process's picture cache, which outlives the window.
            cache: false
        }
        AppIcon {
            anchors.centerIn: parent
            visible: portrait.status === Image.Error
            name: "broken_image"
            size: 40
            color: card.accent
        }
        Rectangle {
            visible: card.entry.active === true
            x: 10; y: 10
            width: activeText.implicitWidth + 14; height: 20; radius: 10
            color: ThemeProvider.theme.primary
            Text {
                id: activeText
                anchors.centerIn: parent
                text: AppLocalizations.current.text("active")
                color: ThemeProvider.theme.onPrimary
                font.pixelSize: ThemeProvider.theme.labelSmall; font.bold: true
                font.family: ThemeProvider.theme.fontFamily
            }
        }
        Row {
            anchors.right: parent.right; anchors.rightMargin: 6
            y: 8
            spacing: 4
            Repeater {
                model: [{ icon: "visibility", tip: "Profile", act: "profile" }, { icon: "edit", tip: AppLocalizations.texts.edit, act: "edit" }]
                delegate: Rectangle {
                    required property var modelData
                    width: 30; height: 30; radius: 15
                    color: Qt.rgba(0, 0, 0, 0.45)
                    objectName: "portraitAction_" + modelData.act
                    AppIcon { anchors.centerIn: parent; name: modelData.icon; size: 15; color: "white" }
                    ToolTip.visible: cardHover.hovered
                    ToolTip.text: modelData.tip
                    HoverHandler { id: cardHover; cursorShape: Qt.PointingHandCursor }
                    // Takes the press, so the card under it does not select the persona too.
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            if (modelData.act === "edit") card.editRequested()
                            else card.profileRequested()
                        }
                    }
                    KeyTap {
                        onActivated: {
                            if (modelData.act === "edit") card.editRequested()
                            else card.profileRequested()
                        }
                    }
                }
            }
            GlassPopupMenuButton {
                objectName: "portraitAction_menu"
                alignRight: true
                menuWidth: 190
                items: [
                    { value: "dup", label: AppLocalizations.texts.duplicate, icon: "content_copy" },
                    { value: "del", label: AppLocalizations.texts.delete, icon: "delete", destructive: true }
                ]
                onSelected: function(value) {
                    if (value === "dup") card.duplicateRequested()
                    else card.deleteRequested()
                }
                trigger: Rectangle {
                    width: 30; height: 30; radius: 15
                    color: Qt.rgba(0, 0, 0, 0.45)
                    AppIcon { anchors.centerIn: parent; name: "more_vert"; size: 16; color: "white" }
                }
            }
        }
    }
    Column {
        anchors.top: art.bottom; anchors.topMargin: 8
        x: 12
        width: parent.width - 24
        spacing: 6
        Text {
            width: parent.width
            text: card.entry.name || ""
            elide: Text.ElideRight
            font.bold: true
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyLarge
            color: card.entry.active ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurface
        }
        Row {
            spacing: 4
            PersonaBadge { visible: card.entry.isPersona === true; label: AppLocalizations.current.text("systemPromptOverride"); tint: ThemeProvider.theme.primary }
            PersonaBadge { visible: card.entry.allModels === true; icon: "public"; label: card.entry.boundModels || ""; tint: ThemeProvider.theme.onSurfaceVariant }
        }
    }
}
