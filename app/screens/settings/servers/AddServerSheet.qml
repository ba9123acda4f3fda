import QtQuick
import QtQuick.Controls
import Parvel.App

// The chooser that starts adding a server; `chosen` carries the connect sheet's
// target. Closing it otherwise chooses nothing.
ServerSheetFrame {
    id: sheet
    property alias hideLocalNetwork: chooser.hideLocalNetwork
    signal chosen(string target)
    maxWidth: 520

    AddServerSheetModel { id: chooser }

    Item {
        width: sheet.bodyWidth
        height: Math.max(heading.implicitHeight, 36)
        Column {
            id: heading
            width: parent.width - 48
            spacing: 2
            Text {
                text: AppLocalizations.current.text("addServerTitle")
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleLarge - 2
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                text: chooser.subtitle
                wrapMode: Text.Wrap
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
            }
        }
        GlassCircleIconButton {
            anchors.right: parent.right
            icon: "close"
            // On the sheet's plain surface: the page's colours, not a picture's.
            onCanvas: true
            onClicked: sheet.close()
        }
    }
    Repeater {
        model: chooser.rows
        delegate: Column {
            required property var modelData
            required property int index
            width: sheet.bodyWidth
            spacing: 6
            Text {
                visible: index === 0 || chooser.rows[index - 1].group !== modelData.group
                topPadding: 6
                text: modelData.group
                color: ThemeProvider.theme.primary
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                font.weight: Font.DemiBold
            }
            Rectangle {
                objectName: "addServerTile_" + modelData.target
                width: parent.width
                height: 60
                radius: 14
                color: tileHover.hovered ? Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                                    ThemeProvider.theme.onSurface.b, 0.06) : "transparent"
                SettingsSoftIcon { x: 8; anchors.verticalCenter: parent.verticalCenter; icon: modelData.icon; glyphSize: 20 }
                Column {
                    x: 60
                    width: parent.width - 96
                    anchors.verticalCenter: parent.verticalCenter
                    Text { width: parent.width; elide: Text.ElideRight; text: modelData.title; color: ThemeProvider.theme.onSurface; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodyMedium + 1; font.weight: Font.DemiBold }
                    Text { width: parent.width; elide: Text.ElideRight; text: modelData.subtitle; color: ThemeProvider.theme.onSurfaceVariant; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodySmall }
                }
                AppIcon { anchors.right: parent.right; anchors.rightMargin: 10; anchors.verticalCenter: parent.verticalCenter; name: "chevron_right"; size: 20; color: ThemeProvider.theme.onSurfaceVariant }
                HoverHandler { id: tileHover; cursorShape: Qt.PointingHandCursor }
                TapHandler {
                    onTapped: {
                        sheet.chosen(modelData.target)
                        sheet.close()
                    }
                }
                KeyTap {
                    onActivated: {
                        sheet.chosen(modelData.target)
                        sheet.close()
                    }
                }
            }
        }
    }
}
