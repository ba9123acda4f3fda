import QtQuick
import QtQuick.Controls
import Parvel.App

// The frame of the server sheets: a centred dialog on a wide window, a bottom
// sheet otherwise, scrolling its content column.
Popup {
    id: frame
    property real maxWidth: 560
    default property alias content: body.data
    readonly property bool wide: AdaptiveLayout.isTabletClassLayout(parent ? parent.width : 0)
    readonly property real bodyWidth: availableWidth
    // The sheet's main action, run by Enter in any of its fields.
    property var submitAction: null
    function submit() { if (typeof frame.submitAction === "function") frame.submitAction() }

    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    padding: 22
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(maxWidth, (parent ? parent.width : maxWidth) - 32)
    height: Math.min(body.implicitHeight + topPadding + bottomPadding,
                     (parent ? parent.height : 800) * (wide ? 0.85 : 0.9))
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: wide ? Math.round(((parent ? parent.height : 0) - height) / 2) : (parent ? parent.height : 0) - height

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 24
        color: ThemeProvider.theme.dark ? Qt.rgba(0.09, 0.10, 0.13, 0.98) : Qt.rgba(0.98, 0.98, 0.99, 0.99)
        border.width: 1
        border.color: ThemeProvider.theme.outlineVariant
    }
    // Every opening starts at the top, with the title in view.
    onAboutToShow: scroller.contentY = 0
    contentItem: Flickable {
        id: scroller
        objectName: "serverSheetScroller"
        focus: true
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: body
            width: frame.availableWidth
            spacing: 12
        }
    }
}
