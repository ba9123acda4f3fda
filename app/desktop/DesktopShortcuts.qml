import QtQuick
import QtQml.Models

// Keyboard bindings of the desktop: a map from key sequence to a function.
// An empty map adds no handler at all.
Item {
    id: shortcuts
    property var bindings: ({})
    readonly property var sequences: Object.keys(bindings)
    Instantiator {
        model: shortcuts.sequences
        delegate: Shortcut {
            required property string modelData
            sequence: modelData
            context: Qt.WindowShortcut
            onActivated: shortcuts.bindings[modelData]()
        }
    }
}
