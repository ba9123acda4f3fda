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
    // "icon:<name>", "monogram:<letter>" or "" for no logo.
    property string logo: ""
    signal toggled()

    implicitHeight: 56
    radius: 14
    color: Qt.rgba(ThemeProvider.theme.surfaceContainer.r, ThemeProvider.theme.surfaceContainer.g,
                   ThemeProvider.theme.surfaceContainer.b, 0.8)

    TapHandler { onTapped: header.toggled() }
    KeyTap { onActivated: header.toggled() }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: header.logo !== "" ? 10 : 16
        anchors.rightMargin: 12
        spacing: 10
        Rectangle {
            visible: header.logo !== ""
            implicitWidth: 36
            implicitHeight: 36
            radius: 10
            color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b,
                           ThemeProvider.theme.dark ? 0.16 : 0.10)
            AppIcon {
                anchors.centerIn: parent
                visible: header.logo.startsWith("icon:")
                name: visible ? header.logo.slice(5) : ""
                size: 20
                color: ThemeProvider.theme.onSurfaceVariant
            }
            Text {
                anchors.fill: parent
                visible: header.logo.startsWith("monogram:")
                text: visible ? header.logo.slice(9) : ""
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                fontSizeMode: Text.Fit
                font.pixelSize: ThemeProvider.theme.titleLarge - 2
                font.weight: Font.ExtraBold
                color: ThemeProvider.theme.primary
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: header.title
                elide: Text.ElideRight
                font.bold: true
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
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
