import QtQuick
import QtQuick.Controls
import Parvel.App

// A preference row with a switch at its end.
DesktopPreferenceRow {
    id: row
    property bool checked: false
    property bool switchEnabled: true
    signal toggled(bool on)
    Switch {
        checked: row.checked
        enabled: row.switchEnabled
        onToggled: row.toggled(checked)
    }
}
