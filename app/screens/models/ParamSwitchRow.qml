import QtQuick
import QtQuick.Controls
import Parvel.App

// A switch row: toggling reports the new value.
Item {
    id: row
    property string icon: ""
    property string title: ""
    property string description: ""
    property bool checked: false
    signal toggled(bool value)
    implicitHeight: Math.max(textPart.implicitHeight, 40) + 16
    implicitWidth: 480

    ParamRowText {
        id: textPart
        anchors.left: parent.left
        anchors.right: toggle.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        icon: row.icon
        title: row.title
        description: row.description
    }
    Switch {
        id: toggle
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        checked: row.checked
        onToggled: row.toggled(checked)
    }
}
