import QtQuick

// Lies under a control that floats over a list. The control's tap handler
// only watches a press, which then goes on to what lies under it (a card, a
// tile, a slider): this takes the press and does nothing with it, so a tap on
// the control taps nothing else. It never takes a press that a sheet over the
// page already holds, and a dragged list may take it over.
Item {
    TapHandler {
        gesturePolicy: TapHandler.ReleaseWithinBounds
        grabPermissions: PointerHandler.ApprovesTakeOverByAnything
    }
}
