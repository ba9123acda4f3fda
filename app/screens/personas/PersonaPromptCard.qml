import QtQuick
import QtQuick.Controls
import Parvel.App

// One row of the list: a mark (avatar or radio), name, prompt and badges, and
// the edit button and menu.
Rectangle {
    id: card
    property var entry: ({})
    property bool inline: false
    signal tapped()
    signal editRequested()
    signal profileRequested()
    signal duplicateRequested()
    signal deleteRequested()
    readonly property bool dark: ThemeProvider.theme.dark
    height: content.implicitHeight + 28
    radius: 20
    color: dark ? Qt.rgba(ThemeProvider.theme.surfaceContainerHighest.r, ThemeProvider.theme.surfaceContainerHighest.g,
                          ThemeProvider.theme.surfaceContainerHighest.b, 0.45)
                : ThemeProvider.theme.surfaceContainerLowest
    border.width: entry.active ? 2 : 1
    border.color: entry.active ? ThemeProvider.theme.primary
                               : Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g,
                                         ThemeProvider.theme.outlineVariant.b, dark ? 0.35 : 0.55)
    TapHandler { onTapped: card.tapped() }
    Row {
        id: content
        x: 14; y: 14
        width: parent.width - 28
        spacing: 12
        Item {
            width: 36; height: 36
            PersonaAvatar {
                visible: card.entry.isPersona === true && (card.entry.hasAvatarPath || card.entry.hasColor)
                radius: 18
                source: card.entry.avatarSource || ""
                backgroundColor: card.entry.hasColor ? Qt.rgba(card.entry.color.r, card.entry.color.g, card.entry.color.b, 0.2)
                                                     : ThemeProvider.theme.surfaceContainerHighest
                iconColor: card.entry.hasColor ? card.entry.color : ThemeProvider.theme.onSurfaceVariant
                focusX: card.entry.focusX || 0
                focusY: card.entry.focusY === undefined ? -0.28 : card.entry.focusY
                zoom: card.entry.focusScale || 1
            }
            AppIcon {
                visible: !(card.entry.isPersona === true && (card.entry.hasAvatarPath || card.entry.hasColor))
                anchors.centerIn: parent
                name: card.entry.active ? "radio_button_checked" : "radio_button_unchecked"
                size: 22
                color: card.entry.active ? ThemeProvider.theme.primary : ThemeProvider.theme.outline
            }
        }
        Column {
            width: parent.width - 36 - 12 - actions.width - 12
            spacing: 4
            Row {
                width: parent.width
                spacing: 8
                Text {
                    id: nameText
                    width: Math.min(implicitWidth, parent.width - (activePill.visible ? activePill.width + parent.spacing : 0))
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.entry.name || ""
                    elide: Text.ElideRight
                    font.weight: Font.DemiBold
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyLarge
                    color: card.entry.active ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurface
                }
                Rectangle {
                    id: activePill
                    objectName: "promptActivePill"
                    visible: card.entry.active === true
                    anchors.verticalCenter: parent.verticalCenter
                    width: activeText.implicitWidth + 12
                    height: 18
                    radius: 9
                    color: ThemeProvider.theme.primary
                    Text {
                        id: activeText
                        anchors.centerIn: parent
                        text: AppLocalizations.current.text("active")
                        color: ThemeProvider.theme.onPrimary
                        font.pixelSize: ThemeProvider.theme.labelSmall
                        font.weight: Font.DemiBold
                        font.family: ThemeProvider.theme.fontFamily
                    }
                }
            }
            Text {
                width: parent.width
                text: card.entry.content || ""
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.onSurfaceVariant
            }
            Row {
                visible: !card.inline
                spacing: 6
                PersonaBadge { visible: card.entry.isPersona === true; label: AppLocalizations.current.text("systemPromptOverride")
                               tint: card.entry.hasColor ? card.entry.color : ThemeProvider.theme.tertiary }
                PersonaBadge { objectName: "promptVoicePill"; visible: (card.entry.voiceLabel || "").length > 0
                               icon: "record_voice_over"; label: card.entry.voiceLabel || ""
                               tint: ThemeProvider.theme.primary }
                PersonaBadge { icon: card.entry.allModels ? "public" : "link"; label: card.entry.boundModels || ""
                               tint: ThemeProvider.theme.outline }
            }
        }
        Row {
            id: actions
            spacing: 2
            PersonaIconButton {
                objectName: "promptProfileButton"
                visible: !card.inline
                icon: "visibility"
                tooltip: AppLocalizations.current.text("viewProfile")
                onClicked: card.profileRequested()
            }
            PersonaIconButton {
                objectName: "promptEditButton"
                icon: "edit"
                tooltip: AppLocalizations.current.text("edit")
                onClicked: card.editRequested()
            }
            GlassPopupMenuButton {
                objectName: "promptMenuButton"
                visible: !card.inline
                alignRight: true
                menuWidth: 190
                items: [
                    { value: "duplicate", label: AppLocalizations.current.text("duplicate"), icon: "content_copy" },
                    { value: "delete", label: AppLocalizations.current.text("delete"), icon: "delete", destructive: true }
                ]
                onSelected: function(value) {
                    if (value === "duplicate") card.duplicateRequested()
                    else card.deleteRequested()
                }
                trigger: Item {
                    width: 36; height: 36
                    AppIcon { anchors.centerIn: parent; name: "more_vert"; size: 18; color: ThemeProvider.theme.onSurfaceVariant }
                }
            }
        }
    }
}
