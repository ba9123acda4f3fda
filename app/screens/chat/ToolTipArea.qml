import QtQuick
import QtQuick.Controls
import Parvel.App

// A hover tooltip over its parent.
Item {
    id: area
    property string text: ""
    anchors.fill: parent
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && area.text.length > 0
    ToolTip.text: area.text
    ToolTip.delay: 600
}
