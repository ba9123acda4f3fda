import QtQuick
import QtQuick.Controls
import Parvel.App

// The floating button: a new chat (or group chat) with its caption, or a new
// folder while the folders view is shown.
Item {
    id: fab
    property bool foldersView: false
    property bool groups: false
    property bool small: false
    signal clicked()
    readonly property var t: AppLocalizations.texts
    readonly property real diameter: small ? 50 : 58
    readonly property string label: foldersView ? (t.newFolder ?? "New folder")
                                  : groups ? (t.newGroupChat ?? "New Group Chat") : (t.newChat ?? "New Chat")
    readonly property string caption: foldersView ? "" : groups ? (t.fabGroupLabel ?? "Group") : (t.chatTab ?? "Chat")

    implicitWidth: Math.max(diameter, captionText.implicitWidth)
    implicitHeight: diameter + (caption.length > 0 ? captionText.implicitHeight + 4 : 0)
    Accessible.role: Accessible.Button
    Accessible.name: label
    ToolTip.visible: tap.containsMouse
    ToolTip.text: label
    ToolTip.delay: 500

    Rectangle {
        id: circle
        anchors.horizontalCenter: parent.horizontalCenter
        width: fab.diameter
        height: width
        radius: width / 2
        color: ThemeProvider.theme.primary
        AppIcon {
            anchors.centerIn: parent
            name: fab.foldersView ? "create_new_folder" : fab.groups ? "group_add" : "chat_bubble"
            size: fab.small ? 22 : 24
            color: ThemeProvider.theme.onPrimary
        }
    }
    Text {
        id: captionText
        anchors.top: circle.bottom
        anchors.topMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        visible: fab.caption.length > 0
        text: fab.caption
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.labelSmall
        font.weight: Font.Bold
        color: ThemeProvider.theme.onSurface
    }
    MouseArea { id: tap; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: fab.clicked() }
    KeyTap { onActivated: fab.clicked() }
}
