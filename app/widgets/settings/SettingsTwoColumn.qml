import QtQuick
import Parvel.App

// Two blocks side by side (sharing the width by their flex values after the gap)
// on a wide window in an area of at least `breakpoint`; otherwise stacked.
Item {
    id: two
    property Item first: null
    property Item second: null
    property real breakpoint: 640
    property real gap: 28
    property int firstFlex: 1
    property int secondFlex: 1
    readonly property bool sideBySide: fitsSideBySide()
    implicitHeight: sideBySide ? Math.max(firstHeight, secondHeight) : firstHeight + gap + secondHeight
    readonly property real firstHeight: first ? first.implicitHeight : 0
    readonly property real secondHeight: second ? second.implicitHeight : 0

    function fitsSideBySide() {
        return AdaptiveLayout.isTabletClassLayout(Window.width > 0 ? Window.width : width) && width >= breakpoint
    }
    // Works from the width itself: run from onWidthChanged, the bindings above
    // may not have followed the new width yet.
    function place() {
        const side = fitsSideBySide()
        const share = (width - gap) / Math.max(1, firstFlex + secondFlex)
        if (first) {
            first.parent = two
            first.x = 0
            first.y = 0
            first.width = side ? share * firstFlex : width
        }
        if (second) {
            second.parent = two
            second.x = side ? share * firstFlex + gap : 0
            second.y = side ? 0 : (first ? first.implicitHeight : 0) + gap
            second.width = side ? share * secondFlex : width
        }
    }
    onWidthChanged: place()
    onSideBySideChanged: place()
    onFirstChanged: place()
    onSecondChanged: place()
    onFirstHeightChanged: place()
}
