import QtQuick
import QtQuick.Controls
import Parvel.App

// A hover tooltip for plain items.
Item {
    id: tip
    property bool shown: false
    property string text: ""
    anchors.fill: parent
    ToolTip.visible: shown && text.length > 0
    ToolTip.text: text
}
