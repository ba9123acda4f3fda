import QtQuick

// Shows one child at a time and keeps the others alive.
Item {
    id: stack
    property int currentIndex: 0
    onCurrentIndexChanged: layoutChildren()
    onChildrenChanged: layoutChildren()
    onWidthChanged: layoutChildren()
    onHeightChanged: layoutChildren()
    function layoutChildren() {
        for (let i = 0; i < children.length; ++i) {
            children[i].visible = i === currentIndex
            children[i].width = width
            children[i].height = height
        }
    }
}
