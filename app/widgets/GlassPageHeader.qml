import QtQuick
import Parvel.App

// The floating glass header: back button, pill-shaped title tab, round actions.
GlassCanvas {
    id: header
    property string title: ""
    property bool hasBack: false
    property bool lightBackdrop: false
    property bool solid: false
    property real topInset: 0
    default property alias actions: actionRow.data
    property alias trailing: titleTab.trailing
    signal back()

    readonly property bool dark: ThemeProvider.theme.dark
    readonly property bool light: lightBackdrop && !dark
    readonly property color foreground: light ? Qt.rgba(0, 0, 0, 0.88)
                                      : solid ? (dark ? Qt.rgba(1, 1, 1, 0.88) : Qt.rgba(0, 0, 0, 0.75)) : "white"
    active: light || (solid && !dark)
    implicitHeight: solid ? 78 : 70 + topInset + 2
    implicitWidth: 400

    Rectangle {
        anchors.fill: parent
        visible: header.solid
        color: header.dark ? AppPalette.shellDark : ThemeProvider.theme.surface
    }
    Item {
        x: 12
        y: header.solid ? 0 : header.topInset
        width: parent.width - 24
        height: 70
        GlassCircleIconButton {
            id: backButton
            objectName: "pageBackButton"
            visible: header.hasBack
            anchors.verticalCenter: parent.verticalCenter
            icon: "arrow_back"
            iconSize: 18
            iconColor: header.foreground
            tooltip: AppLocalizations.texts.backTooltip ?? "Back"
            onClicked: header.back()
        }
        GlassTitleTab {
            id: titleTab
            anchors.verticalCenter: parent.verticalCenter
            x: header.hasBack ? backButton.width + 8 : 0
            maxWidth: parent.width - x - actionRow.width - 8
            title: header.title
            light: header.active
        }
        Row {
            id: actionRow
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
        }
    }
}
