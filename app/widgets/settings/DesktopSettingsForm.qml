import QtQuick
import Parvel.App

// A settings page body: on a wide window it sits at the top centre, at most
// `maximumWidth` wide; on a narrow one it takes the full width.
Item {
    id: form
    property real maximumWidth: 720
    default property alias content: holder.data
    readonly property bool wide: AdaptiveLayout.isTabletClassLayout(Window.width > 0 ? Window.width : width)
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        width: form.wide ? Math.min(form.maximumWidth, form.width) : form.width
        height: form.height
        x: (form.width - width) / 2
    }
}
