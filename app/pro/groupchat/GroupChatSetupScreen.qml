import QtQuick
import Parvel.App

// Group chat set-up, in the home screen's detail pane (embedded) or as a page
// of its own. Group chats are not built yet: the page says so plainly and
// leads back.
Item {
    id: setup
    property string folderId: ""
    property bool embedded: false
    signal closed()
    readonly property var t: AppLocalizations.texts

    Rectangle { anchors.fill: parent; color: setup.embedded ? "transparent" : ThemeProvider.theme.scaffoldBackground }
    GlassPageHeader {
        width: parent.width
        title: setup.t.newGroupChat ?? ""
        hasBack: true
        solid: true
        onBack: setup.closed()
    }
    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 12
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "group_add"
            size: 56
            color: ThemeProvider.theme.onSurfaceVariant
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: setup.t.screenNotAvailableYet ?? ""
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            color: ThemeProvider.theme.onSurfaceVariant
        }
    }
}
