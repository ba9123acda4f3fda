import QtQuick
import Parvel.App

// One section of the tools page: its header and one card holding the rows.
Column {
    id: section
    property string title: ""
    property string info: ""
    default property alias rows: holder.data
    signal infoRequested(string title, string info)
    spacing: 8

    ToolSectionHeader {
        width: section.width
        title: section.title
        info: section.info
        onInfoRequested: function(t, i) { section.infoRequested(t, i) }
    }
    GlassSettingsCard {
        width: section.width
        Column {
            id: holder
            width: parent.width
        }
    }
}
