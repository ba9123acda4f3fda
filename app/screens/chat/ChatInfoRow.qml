import QtQuick
import Parvel.App

// One row of the persona & model panel: icon, small label, value, optional detail.
Row {
    id: infoRow
    property string icon: "person"
    property string label: ""
    property string value: ""
    property string detail: ""
    readonly property color tone: ThemeProvider.theme.onSurface
    spacing: 8
    AppIcon { name: infoRow.icon; size: 18; color: Qt.rgba(infoRow.tone.r, infoRow.tone.g, infoRow.tone.b, 0.7) }
    Column {
        width: infoRow.width - 26
        spacing: 2
        Text { textFormat: Text.PlainText; text: infoRow.label; font.pixelSize: ThemeProvider.theme.labelSmall; font.weight: Font.DemiBold; color: Qt.rgba(infoRow.tone.r, infoRow.tone.g, infoRow.tone.b, 0.55) }
        Text { textFormat: Text.PlainText; width: parent.width; text: infoRow.value; wrapMode: Text.Wrap; font.pixelSize: ThemeProvider.theme.bodyMedium; font.weight: Font.DemiBold; lineHeight: 1.2; color: infoRow.tone }
        Text { textFormat: Text.PlainText; visible: infoRow.detail.length > 0; text: infoRow.detail; font.pixelSize: ThemeProvider.theme.labelSmall; color: Qt.rgba(infoRow.tone.r, infoRow.tone.g, infoRow.tone.b, 0.55) }
    }
}
