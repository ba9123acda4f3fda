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
    readonly property bool sideBySide: AdaptiveLayout.isTabletClassLayout(Window.width > 0 ? Window.width : width)
                                       && width >= breakpoint
    implicitHeight: sideBySide ? Math.max(firstHeight, secondHeight) : firstHeight + gap + secondHeight
    readonly property real firstHeight: first ? first.implicitHeight : 0
    readonly property real secondHeight: second ? second.implicitHeight : 0
    readonly property real share: (width - gap) / Math.max(1, firstFlex + secondFlex)

    function place() {
        if (first) {
            first.parent = two
            first.x = 0
            first.y = 0
            first.width = sideBySide ? share * firstFlex : width
        }
        if (second) {
            second.parent = two
            second.x = sideBySide ? share * firstFlex + gap : 0
            second.y = sideBySide ? 0 : firstHeight + gap
            second.width = sideBySide ? share * secondFlex : width
        }
    }
    onWidthChanged: place()
    onSideBySideChanged: place()
    onFirstChanged: place()
    onSecondChanged: place()
    onFirstHeightChanged: place()
}
