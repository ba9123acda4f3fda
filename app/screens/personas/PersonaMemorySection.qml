import QtQuick
import QtQuick.Controls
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
        Switch {
            objectName: "shareMemoriesSwitch"
            text: AppLocalizations.current.text("personaShareMemoriesLabel")
            checked: section.model.shareMemories
            onToggled: section.model.shareMemories = checked
        }
        Label {
            visible: section.model.shareMemories && section.model.writeScope !== "global"
            width: parent.width
            wrapMode: Text.Wrap
            text: AppLocalizations.current.text("personaMemoryOwnOnlyNote")
            color: ThemeProvider.theme.onSurfaceVariant
        }
        Flow {
            visible: section.model.shareMemories && section.model.writeScope === "global"
            width: parent.width
            spacing: 6
            Repeater {
                model: ["personal", "preference", "lifestyle", "emotional", "technical", "work", "general"]
                delegate: Button {
                    required property string modelData
                    checkable: true
                    checked: section.model.sharedCategories.indexOf(modelData) >= 0
                    text: modelData
                    onClicked: section.model.toggleCategory(modelData)
                }
            }
        }
        Label {
            text: AppLocalizations.current.text("personaMemoryWriteScope")
            color: ThemeProvider.theme.onSurface
        }
        Repeater {
            model: [{ scope: "global", key: "memoryScopeGlobal" }, { scope: "private", key: "memoryScopePrivate" },
                    { scope: "lore", key: "memoryScopeLore" }]
            delegate: RadioButton {
                required property var modelData
                text: AppLocalizations.current.text(modelData.key)
                checked: section.model.writeScope === modelData.scope
                onClicked: section.model.writeScope = modelData.scope
            }
        }
    }
}
