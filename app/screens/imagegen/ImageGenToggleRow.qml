import QtQuick
import QtQuick.Controls
import Parvel.App

// A settings row with a switch at its end.
DesktopPreferenceRow {
    id: row
    property bool checked: false
    signal toggled(bool on)
    Switch {
        objectName: "switch"
        checked: row.checked
        onToggled: row.toggled(checked)
    }
}
