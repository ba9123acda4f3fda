import QtQuick
import Parvel.App

// Body of a settings page: 28 px side padding on tablet-class widths.
Item {
    id: body
    default property alias content: holder.data
    readonly property real sidePadding: AdaptiveLayout.isTabletClassLayout(width) ? 28 : 0
    Item {
        id: holder
        x: body.sidePadding
        width: body.width - 2 * body.sidePadding
        height: body.height
    }
}
