import QtQuick
import QtQuick.Layouts
import Parvel.App

// One framed card of the parameter form: its rows one under the other.
GlassSettingsCard {
    id: card
    default property alias rows: column.data
    Layout.fillWidth: true
    padding: 6
    ColumnLayout {
        id: column
        x: 8
        width: card.width - 2 * card.padding - 16
        spacing: 2
    }
}
