import QtQuick
import Parvel.App

// Which model servers of this computer phones may use.
Column {
    id: section
    property DesktopHostScreenModel model: null
    spacing: 8
    DesktopHostSectionTitle { width: section.width; title: "Language models" }
    GlassSettingsCard {
        width: section.width
        Column {
            width: parent.width
            Repeater {
                model: section.model ? section.model.sourceRows : []
                delegate: DesktopHostSwitchRow {
                    required property var modelData
                    objectName: "hostSource_" + modelData.id
                    width: parent ? parent.width : 0
                    title: modelData.title
                    subtitle: modelData.subtitle
                    checked: modelData.on
                    onToggled: function(on) { if (section.model) section.model.setSourceShared(modelData.id, on) }
                }
            }
        }
    }
}
