import QtQuick
import QtQuick.Controls
import Parvel.App

// The avatar with its face focus and the accent colour.
Loader {
    id: section
    property PersonaEditorModel model: null
    signal pickRequested()
    signal focusRequested()
    active: model !== null
    sourceComponent: Column {
        width: section.width
        spacing: 8
        PersonaSectionLabel { text: AppLocalizations.current.text("avatarLabel") }
        // The preview, the title and what is set, then clear and pick at the row's end.
        Item {
            width: parent.width
            height: Math.max(48, avatarTexts.implicitHeight)
            Item {
                id: preview
                width: 48; height: 48
                anchors.verticalCenter: parent.verticalCenter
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
            Column {
                id: avatarTexts
                anchors.left: preview.right
                anchors.leftMargin: 12
                anchors.right: avatarActions.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: AppLocalizations.current.text("avatarLabel")
                    elide: Text.ElideRight
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyLarge
                    font.weight: Font.DemiBold
                    color: ThemeProvider.theme.onSurface
                }
                PersonaNote {
                    width: parent.width
                    text: AppLocalizations.current.text(section.model.avatarPath.length > 0 ? "customAvatarSet" : "noAvatar")
                }
            }
            Row {
                id: avatarActions
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                PersonaIconButton {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: section.model.avatarPath.length > 0
                    icon: "close"
                    onClicked: section.model.clearAvatar()
                }
                PersonaTextButton {
                    objectName: "pickAvatarButton"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "photo_library"
                    text: AppLocalizations.current.text("avatarLabel")
                    onClicked: section.pickRequested()
                }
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
                    objectName: "accentSwatch"
                    TapHandler { onTapped: section.model.setColor(parent.modelData) }
                    KeyTap { onActivated: section.model.setColor(parent.modelData) }
                }
            }
            PersonaIconButton { visible: section.model.hasColor; icon: "close"; onClicked: section.model.clearColor() }
        }
    }
}
