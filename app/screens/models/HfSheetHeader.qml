import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The header row of the model hub sheet's pages: an optional back button,
// the title over the subtitle (monospaced when it is a repository id), and
// the close button.
RowLayout {
    id: header
    property string title: ""
    property string subtitle: ""
    property bool hasBack: false
    property string backTooltip: ""
    signal back()
    signal close()
    spacing: 8

    ModelIconButton {
        visible: header.hasBack
        iconName: "arrow_back"
        iconSize: 20
        tooltip: header.backTooltip
        onClicked: header.back()
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: header.hasBack ? 0 : 8
        spacing: 2
        Text {
            Layout.fillWidth: true
            text: header.title
            elide: Text.ElideRight
            font.bold: true
            font.pixelSize: ThemeProvider.theme.titleMedium
            color: ThemeProvider.theme.onSurface
        }
        Text {
            Layout.fillWidth: true
            text: header.subtitle
            elide: Text.ElideRight
            font.family: header.subtitle.indexOf("/") >= 0 ? "monospace" : ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurfaceVariant
        }
    }
    ModelIconButton {
        iconName: "close"
        iconSize: 20
        tooltip: AppLocalizations.texts.close ?? ""
        onClicked: header.close()
    }
}
