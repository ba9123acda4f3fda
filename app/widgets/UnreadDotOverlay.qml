import QtQuick
import Parvel.App

// A child with an 11 px unread dot over its top-right corner when `show` is set.
Item {
    id: overlay
    property bool show: false
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Item { id: holder; anchors.fill: parent }
    UnreadDot {
        visible: overlay.show
        diameter: 11
        x: overlay.width - width + 2
        y: -2
    }
}
