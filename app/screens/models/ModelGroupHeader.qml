import QtQuick
import QtQuick.Layouts
import Parvel.App

// The header of one family's section in the grouped list: the family, the
// count of formats with their size span, and an arrow that opens or closes it.
Rectangle {
    id: header
    property string title: ""
    property string subtitle: ""
    property bool expanded: false
    signal toggled()

    implicitHeight: 56
    radius: 14
    color: Qt.rgba(ThemeProvider.theme.surfaceContainer.r, ThemeProvider.theme.surfaceContainer.g,
                   ThemeProvider.theme.surfaceContainer.b, 0.8)

    TapHandler { onTapped: header.toggled() }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: header.title
                elide: Text.ElideRight
                font.bold: true
                color: ThemeProvider.theme.onSurface
            }
            Text {
                Layout.fillWidth: true
                text: header.subtitle
                elide: Text.ElideRight
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.onSurfaceVariant
            }
        }
        AppIcon {
            name: header.expanded ? "expand_less" : "expand_more"
            size: 22
            color: ThemeProvider.theme.onSurfaceVariant
        }
    }
}
