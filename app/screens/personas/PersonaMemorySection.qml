import QtQuick
import Parvel.App

// Whether the persona takes part in memories, which categories it uses and
// where facts learned in its chats are filed.
Loader {
    id: section
    property PersonaEditorModel model: null
    active: model !== null
    sourceComponent: Column {
        width: section.width
        spacing: 6
        PersonaSwitchRow {
            objectName: "shareMemories"
            width: parent.width
            title: AppLocalizations.current.text("personaShareMemoriesLabel")
            subtitle: AppLocalizations.current.text("personaShareMemoriesSubtitle")
            checked: section.model.shareMemories
            onToggled: function(on) { section.model.shareMemories = on }
        }
        PersonaNote {
            visible: section.model.shareMemories && section.model.writeScope !== "global"
            width: parent.width
            text: AppLocalizations.current.text("personaMemoryOwnOnlyNote")
        }
        PersonaNote {
            visible: section.model.shareMemories && section.model.writeScope === "global"
            width: parent.width
            text: AppLocalizations.current.text("personaShareMemoryCategoriesSubtitle")
        }
        Flow {
            visible: section.model.shareMemories && section.model.writeScope === "global"
            width: parent.width
            spacing: 6
            Repeater {
                model: section.model.memoryCategoryChoices
                delegate: PersonaTextButton {
                    required property var modelData
                    text: modelData.label
                    checked: section.model.sharedCategories.indexOf(modelData.key) >= 0
                    onClicked: section.model.toggleCategory(modelData.key)
                }
            }
        }
        PersonaSectionLabel { text: AppLocalizations.current.text("personaMemoryWriteScope") }
        Repeater {
            model: [{ scope: "global", key: "memoryScopeGlobal", sub: "memoryScopeGlobalSubtitle", icon: "public" },
                    { scope: "private", key: "memoryScopePrivate", sub: "memoryScopePrivateSubtitle", icon: "lock" },
                    { scope: "lore", key: "memoryScopeLore", sub: "memoryScopeLoreSubtitle", icon: "menu_book" }]
            delegate: PersonaChoiceRow {
                required property var modelData
                width: parent.width
                icon: modelData.icon
                iconColor: modelData.scope === "private" ? Qt.rgba(0x7C / 255, 0x6B / 255, 0xD6 / 255, 1)
                           : modelData.scope === "lore" ? Qt.rgba(0xC7 / 255, 0x7B / 255, 0x33 / 255, 1)
                                                        : ThemeProvider.theme.secondary
                title: AppLocalizations.current.text(modelData.key)
                subtitle: AppLocalizations.current.text(modelData.sub)
                checked: section.model.writeScope === modelData.scope
                onClicked: section.model.writeScope = modelData.scope
            }
        }
    }
}
