import QtQuick
import QtQuick.Controls
import Parvel.App

// A preference row ending in a switch; without `switchEnabled` the switch is
// shown disabled.
DesktopPreferenceRow {
    id: row
    property bool checked: false
    property bool switchEnabled: true
    signal toggled(bool on)
    Switch {
        objectName: row.objectName.length > 0 ? row.objectName + "Switch" : ""
        checked: row.checked
        enabled: row.switchEnabled
        onToggled: row.toggled(checked)
    }
}
