import QtQuick
import Parvel.App

// A settings page body: on a wide window it sits at the top centre, at most
// `maximumWidth` wide and never touching the pane's sides (a pane only a little
// wider than the body, as beside the settings list at 900-1000 px, keeps a
// margin); on a narrow one it takes the full width.
Item {
    id: form
    property real maximumWidth: 720
    readonly property real sideMargin: 20
    default property alias content: holder.data
    readonly property bool wide: AdaptiveLayout.isTabletClassLayout(Window.width > 0 ? Window.width : width)
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        width: form.wide ? Math.max(0, Math.min(form.maximumWidth, form.width - 2 * form.sideMargin)) : form.width
        height: form.height
        x: (form.width - width) / 2
    }
}
