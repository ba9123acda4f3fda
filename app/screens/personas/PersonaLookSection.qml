import QtQuick
import QtQuick.Controls
import Parvel.App

// The avatar with its face focus, the accent colour and the image seed.
Loader {
    id: section
    property PersonaEditorModel model: null
    signal pickRequested()
    signal focusRequested()
    active: model !== null
    sourceComponent: Column {
        width: section.width
        spacing: 8
        Row {
            spacing: 12
            Item {
                width: 48; height: 48
                PersonaAvatar {
                    objectName: "editorAvatarPreview"
                    anchors.centerIn: parent
                    radius: 22
                    source: section.model.avatarSource
                    backgroundColor: section.model.hasColor ? Qt.rgba(section.model.color.r, section.model.color.g, section.model.color.b, 0.2)
                                                            : ThemeProvider.theme.surfaceContainerHighest
                    iconColor: section.model.hasColor ? section.model.color : ThemeProvider.theme.onSurfaceVariant
                    focusX: section.model.focusX
                    focusY: section.model.focusY
                    zoom: section.model.focusScale
                }
                PersonaIconButton {
                    objectName: "editFocusBadge"
                    visible: section.model.avatarSource.length > 0
                    anchors.right: parent.right; anchors.bottom: parent.bottom
                    width: 20; height: 20
                    color: ThemeProvider.theme.primary
                    icon: "edit"
                    iconSize: 12
                    iconColor: ThemeProvider.theme.onPrimary
                    onClicked: section.focusRequested()
                }
            }
            PersonaNote {
                anchors.verticalCenter: parent.verticalCenter
                text: AppLocalizations.current.text(section.model.avatarPath.length > 0 ? "customAvatarSet" : "noAvatar")
            }
            PersonaIconButton { visible: section.model.avatarPath.length > 0; icon: "close"; onClicked: section.model.clearAvatar() }
            PersonaTextButton {
                objectName: "pickAvatarButton"
                anchors.verticalCenter: parent.verticalCenter
                icon: "photo_library"
                text: AppLocalizations.current.text("avatarLabel")
                onClicked: section.pickRequested()
            }
        }
        PersonaSectionLabel { text: AppLocalizations.current.text("accentColorLabel") }
        Flow {
            width: Math.min(parent.width, 280 + 8 * 5)
            spacing: 8
            Repeater {
                model: section.model.accentColors
                delegate: Rectangle {
                    required property color modelData
                    width: 32; height: 32; radius: 16
                    color: modelData
                    border.width: section.model.hasColor && Qt.colorEqual(section.model.color, modelData) ? 3 : 0
                    border.color: ThemeProvider.theme.onSurface
                    TapHandler { onTapped: section.model.setColor(parent.modelData) }
                }
            }
            PersonaIconButton { visible: section.model.hasColor; icon: "close"; onClicked: section.model.clearColor() }
        }
        Row {
            spacing: 8
            PersonaNote { anchors.verticalCenter: parent.verticalCenter; text: AppLocalizations.current.text("imageGenSeedLabel") + ": " + section.model.seedSubtitle }
            PersonaTextField {
                id: seedField
                anchors.verticalCenter: parent.verticalCenter
                width: 160
                hint: AppLocalizations.current.text("seedValueHint")
                text: section.model.seedText
                property string typed: section.model.seedText
                // Digits only.
                onEdited: function(value) { typed = value.replace(/[^0-9]/g, "") }
            }
            PersonaTextButton { anchors.verticalCenter: parent.verticalCenter; text: AppLocalizations.current.text("setLabel"); onClicked: section.model.setSeedText(seedField.typed) }
            PersonaIconButton {
                visible: section.model.hasFixedSeed
                icon: "close"
                tooltip: AppLocalizations.current.text("resetToGlobal")
                onClicked: section.model.clearSeed()
            }
        }
    }
}
