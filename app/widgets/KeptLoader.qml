import QtQuick

// A loader whose item is made the first time `wanted` holds, then kept: what
// it holds (a draft, a closing animation) outlives the moments it is not
// wanted. For pieces a start does not show; by `file` or `sourceComponent`.
FileLoader {
    property bool wanted: false
    active: false
    onWantedChanged: if (wanted) active = true
    Component.onCompleted: if (wanted) active = true
}
