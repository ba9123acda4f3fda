import QtQuick
import Parvel.App

// A fully rounded pill of one model row: a status pill (tinted fill, border
// and text in its colour) or a capability pill (softer fill, text mixed
// towards white on dark themes and towards black on light ones).
Rectangle {
    id: pill
    property string text: ""
    property string icon: ""
    property string tone: "primary"
    property bool capability: false
    readonly property bool dark: ThemeProvider.theme.dark
    readonly property color base: ModelBrowserColors.tone(pill.tone, ThemeProvider.theme.primary, ThemeProvider.theme.error)
    readonly property color ink: !capability ? base
                                 : dark ? Qt.tint(base, Qt.rgba(1, 1, 1, 0.35)) : Qt.tint(base, Qt.rgba(0, 0, 0, 0.25))

    implicitWidth: row.implicitWidth + 14
    implicitHeight: 22
    radius: height / 2
    color: Qt.rgba(base.r, base.g, base.b, capability ? (dark ? 0.18 : 0.14) : 0.14)
    border.width: 1
    border.color: Qt.rgba(base.r, base.g, base.b, capability ? (dark ? 0.42 : 0.38) : 0.35)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        AppIcon {
            visible: pill.icon !== ""
            name: pill.icon
            size: 12
            color: pill.ink
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: pill.text
            color: pill.ink
            font.pixelSize: ThemeProvider.theme.labelSmall
            font.weight: pill.capability ? Font.DemiBold : Font.Bold
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
