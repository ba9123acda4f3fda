import QtQuick
import QtQuick.Controls
import Parvel.App

// The row of the user's personas above the list, folding open and shut; a last
// entry creates a new persona.
Item {
    id: personasRow
    property bool expanded: false
    property var personas: []
    signal personaChosen(string id)
    signal newPersonaRequested()
    readonly property var t: AppLocalizations.texts
    readonly property real labelSize: ThemeProvider.theme.bodySmall + 1

    implicitHeight: expanded ? labelSize * 1.2 + 97 + 34 : 0
    height: implicitHeight
    clip: true
    Behavior on implicitHeight { NumberAnimation { duration: 280; easing.type: Easing.InOutQuad } }

    ListView {
        anchors.fill: parent
        anchors.topMargin: 12
        anchors.bottomMargin: 22
        orientation: ListView.Horizontal
        leftMargin: 12
        model: personasRow.personas.concat([{ id: "", name: personasRow.t.newPersonaLabel ?? "New Persona", isNew: true }])
        delegate: Item {
            id: entry
            required property var modelData
            width: 78
            height: ListView.view.height
            Rectangle {
                id: circle
                anchors.horizontalCenter: parent.horizontalCenter
                width: 62; height: 62; radius: 31
                color: entry.modelData.isNew ? "transparent"
                     : Qt.rgba(Qt.color(entry.modelData.color || ThemeProvider.theme.primary).r,
                               Qt.color(entry.modelData.color || ThemeProvider.theme.primary).g,
                               Qt.color(entry.modelData.color || ThemeProvider.theme.primary).b, 0.2)
                border.width: 2
                border.color: entry.modelData.isNew ? ThemeProvider.theme.outline : (entry.modelData.color || ThemeProvider.theme.primary)
                clip: true
                Image {
                    anchors.fill: parent
                    visible: !entry.modelData.isNew && (entry.modelData.avatarUrl || "").length > 0
                    source: visible ? entry.modelData.avatarUrl : ""
                    fillMode: Image.PreserveAspectCrop
                    sourceSize.width: 124
                    sourceSize.height: 124
                    // Not kept in the process's picture cache, which outlives the window.
                    cache: false
                }
                Text {
                    anchors.centerIn: parent
                    visible: !entry.modelData.isNew && (entry.modelData.avatarUrl || "").length === 0
                    text: (entry.modelData.name || "").charAt(0).toUpperCase()
                    font.pixelSize: ThemeProvider.theme.headlineSmall
                    font.weight: Font.Bold
                    color: entry.modelData.color || ThemeProvider.theme.primary
                }
                AppIcon { anchors.centerIn: parent; visible: entry.modelData.isNew === true; name: "person_add"; size: 26; color: ThemeProvider.theme.onSurface }
            }
            Text {
                anchors.top: circle.bottom
                anchors.topMargin: 6
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: entry.modelData.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                fontSizeMode: entry.modelData.isNew ? Text.HorizontalFit : Text.FixedSize
                minimumPixelSize: 8
                font.pixelSize: personasRow.labelSize
                color: ThemeProvider.theme.onSurface
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: entry.modelData.isNew ? personasRow.newPersonaRequested() : personasRow.personaChosen(entry.modelData.id)
            }
            KeyTap {
                onActivated: entry.modelData.isNew ? personasRow.newPersonaRequested() : personasRow.personaChosen(entry.modelData.id)
            }
        }
    }
}
