import QtQuick
import QtQuick.Controls
import Parvel.App

// A preference row with a trailing switch that shows `on`; moving it asks for
// the new value through `switched` and the switch keeps following `on`.
DesktopPreferenceRow {
    id: row
    property bool on: false
    property bool switchEnabled: true
    property string switchName: ""
    signal switched(bool value)

    Switch {
        objectName: row.switchName
        enabled: row.switchEnabled
        checked: row.on
        onToggled: {
            const value = checked
            checked = Qt.binding(function() { return row.on })
            row.switched(value)
        }
    }
}
