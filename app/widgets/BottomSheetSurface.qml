import QtQuick

// The surface of a sheet that rises from the window's bottom edge: rounded at
// the top, square where it meets the edge. One shape, so a see-through colour
// stays even (a second piece squaring the corners would show as a band).
Item {
    id: surface
    property color color
    property real radius: 24
    clip: true
    Rectangle {
        width: surface.width
        height: surface.height + surface.radius
        radius: surface.radius
        color: surface.color
    }
}
