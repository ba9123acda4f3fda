import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The sheet's short messages at its bottom edge: green for success, red for
// failure; one with details offers "Show details" and stays until dismissed.
Rectangle {
    id: bar
    property string text: ""
    property string tone: "success"
    property string details: ""
    property bool showingDetails: false
    readonly property var t: AppLocalizations.texts

    function show(message, kind, moreText, durationMs) {
        bar.text = message
        bar.tone = kind
        bar.details = moreText
        bar.showingDetails = false
        bar.visible = true
        if (durationMs > 0) { hideTimer.interval = durationMs; hideTimer.restart() } else hideTimer.stop()
    }

    visible: false
    implicitHeight: column.implicitHeight + 20
    radius: 12
    color: tone === "success" ? AppPalette.successStrong : AppPalette.dangerStrong

    Timer { id: hideTimer; onTriggered: bar.visible = false }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 10
        RowLayout {
            Layout.fillWidth: true
            Text {
                font: ThemeProvider.theme.font
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: bar.text
                color: "white"
            }
            Button {
                visible: bar.details !== ""
                flat: true
                text: bar.t.showDetails ?? ""
                onClicked: bar.showingDetails = !bar.showingDetails
            }
            ModelIconButton {
                iconName: "close"
                iconColor: "white"
                onClicked: bar.visible = false
            }
        }
        Text {
            Layout.fillWidth: true
            visible: bar.showingDetails
            wrapMode: Text.WrapAnywhere
            text: bar.details
            font.family: "monospace"
            font.pixelSize: ThemeProvider.theme.labelSmall
            color: "white"
        }
    }
}
