import QtQuick
import QtQuick.Controls
import Parvel.App

// One shared service: a status dot, its name and detail, "Get a model" when
// the built-in runtime has none, and a status word.
Item {
    id: row
    property var entry: ({})
    signal getModelRequested()
    readonly property string tone: entry.tone ?? "faint"
    readonly property color onlineGreen: Qt.rgba(0x34 / 255, 0xC7 / 255, 0x59 / 255, 1)
    readonly property color toneColour: tone === "online" ? onlineGreen
                                        : tone === "ready" ? ThemeProvider.theme.primary
                                        : ThemeProvider.theme.onSurfaceVariant
    implicitHeight: Math.max(texts.implicitHeight, getModel.visible ? getModel.implicitHeight : 0) + 20

    Item {
        id: dot
        x: 16
        width: 12; height: 12
        anchors.verticalCenter: parent.verticalCenter
        BusyIndicator {
            visible: row.tone === "checking"
            running: visible
            anchors.centerIn: parent
            width: 16; height: 16
        }
        Rectangle {
            visible: row.tone === "online" || row.tone === "ready"
            anchors.centerIn: parent
            width: 18; height: 18
            radius: 9
            color: row.toneColour
            opacity: 0.25
        }
        Rectangle {
            visible: row.tone !== "checking"
            anchors.fill: parent
            radius: 6
            color: row.toneColour
            opacity: row.tone === "faint" ? 0.5 : 1
        }
    }
    Column {
        id: texts
        x: dot.x + dot.width + 12
        width: status.x - 12 - x - (getModel.visible ? getModel.width + 8 : 0)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: row.entry.label ?? ""
            elide: Text.ElideRight
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
            font.weight: Font.Bold
        }
        Text {
            visible: text.length > 0
            width: parent.width
            text: row.entry.detail ?? ""
            elide: Text.ElideRight
            color: ThemeProvider.theme.onSurfaceVariant
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
        }
    }
    ChatButton {
        kind: "tonal"
        id: getModel
        visible: row.entry.needsModel === true
        x: status.x - width - 8
        anchors.verticalCenter: parent.verticalCenter
        text: "Get a model"
        onClicked: row.getModelRequested()
    }
    Text {
        id: status
        x: row.width - width - 16
        anchors.verticalCenter: parent.verticalCenter
        text: row.entry.status ?? ""
        color: row.tone === "online" || row.tone === "ready" ? row.toneColour : ThemeProvider.theme.onSurfaceVariant
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
        font.weight: Font.DemiBold
    }
}
