import QtQuick

// A Material icon by its ligature name ("chat_bubble", "settings", ...).
Text {
    id: icon
    property string name: "help"
    property real size: 24
    text: icon.name
    font.family: "Material Icons"
    font.pixelSize: icon.size
    width: icon.size
    height: icon.size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
