import QtQuick
import Parvel.App

// A Loader that names its piece by file, not by type: a file that names a type
// makes the engine load that type (and everything it uses) with the file, even
// inside a Loader that never becomes active. Pieces most starts never show
// (settings pages, the wizard, sheets) load this way only when first shown.
// `file` is relative to the module's root ("screens/settings/SettingsScreen.qml");
// `initial` is a function giving the values the item is created with, called
// only when it loads (so nothing it reads is asked for before); values that
// change later reach the item through Binding elements beside the loader.
// A piece made on first use is asked for with `made()`.
Loader {
    id: loader
    property string file: ""
    property var initial: function() { return {} }

    // While the loader itself is being made, `active` may still hold its default.
    property bool completed: false

    function load() {
        if (completed && active && file !== "" && item === null && status !== Loader.Loading)
            setSource(Qt.resolvedUrl("../" + file), initial())
    }
    // The item, made now if it was not yet: for pieces made on first use.
    // Asked for while the loader is still being made (a signal of a sibling
    // made before it), it loads all the same: the caller wants it now.
    function made() {
        active = true
        completed = true
        load()
        return item
    }
    // Hands the item to `use` once it is made: at once, or when the load ends
    // if the engine is still reading the file (a chat opened while the window's
    // screens load in the background asks before that).
    property var waitingUses: []
    function whenMade(use) {
        const now = made()
        if (now) use(now)
        else waitingUses.push(use)
    }
    onLoaded: {
        const uses = waitingUses
        waitingUses = []
        for (let i = 0; i < uses.length; ++i)
            uses[i](item)
    }
    onActiveChanged: load()
    onFileChanged: load()
    Component.onCompleted: {
        completed = true
        load()
    }
}
