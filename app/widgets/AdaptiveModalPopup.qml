import QtQuick
import QtQuick.Controls
import Parvel.App

// The panel of showAdaptiveModal: a bottom sheet or a centred dialog as
// `layout` says (AdaptiveModal.layoutFor). A tap outside or Escape dismisses it
// with no value; the content closes it with a value through `modal.finish`.
Popup {
    id: popup
    property var layout: ({ sheet: true, background: "transparent", dragHandle: false, radius: 28,
                            minWidth: 0, maxWidth: 0, maxHeight: 0 })
    property Component builder: null
    property var callback: null
    property var closeValue: undefined
    property bool delivered: false
    readonly property real handleSpace: layout.dragHandle ? 22 : 0
    readonly property Item content: holder.children.length > 0 ? holder.children[0] : null

    signal finished(var value)

    // Enter that no field takes runs the panel's main action, when it has one.
    function submit() { if (popup.content && typeof popup.content.submit === "function") popup.content.submit() }

    function finish(value) {
        popup.closeValue = value
        popup.close()
    }

    modal: true
    dim: true
    // Takes the keyboard, so Escape reaches it.
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: layout.sheet ? layout.maxWidth
                        : Math.max(layout.minWidth, Math.min(layout.maxWidth, content ? content.implicitWidth : 0))
    height: Math.min(layout.maxHeight, (content ? content.implicitHeight : 0) + handleSpace)
    x: layout.sheet ? 0 : Math.round(((parent ? parent.width : 0) - width) / 2)
    y: layout.sheet ? (parent ? parent.height : 0) - height : Math.round(((parent ? parent.height : 0) - height) / 2)

    background: Item {
        clip: true
        Rectangle {
            // A sheet rounds only its top corners: the bottom ones sit below the edge.
            width: parent.width
            height: parent.height + (popup.layout.sheet ? popup.layout.radius : 0)
            radius: popup.layout.radius
            color: popup.layout.background
        }
    }

    contentItem: Item {
        clip: true
        Rectangle {
            visible: popup.layout.dragHandle
            anchors.horizontalCenter: parent.horizontalCenter
            y: 9
            width: 32; height: 4; radius: 2
            color: Qt.rgba(0.5, 0.5, 0.5, 0.6)
        }
        Item {
            id: holder
            y: popup.handleSpace
            width: parent.width
            height: parent.height - popup.handleSpace
        }
    }

    Component.onCompleted: {
        if (!builder) return
        const panel = builder.createObject(holder)
        if (!panel) return
        panel.width = Qt.binding(function() { return holder.width })
        if ("modal" in panel) panel.modal = popup
    }

    onClosed: {
        if (popup.delivered) return
        popup.delivered = true
        if (typeof popup.callback === "function") popup.callback(popup.closeValue)
        popup.finished(popup.closeValue)
    }
}
