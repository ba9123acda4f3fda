import QtQuick
import QtQuick.Layouts
import Parvel.App

// One entry of the Ollama catalogue: name, a two-line description, chips for
// its kind and size, and a download mark. A tap reports the entry's tag.
Item {
    id: row
    property string tag: ""
    property string name: ""
    property string description: ""
    property string category: ""
    property string sizeLabel: ""
    signal chosen(string tag)

    readonly property bool dark: ThemeProvider.theme.dark
    implicitHeight: tile.implicitHeight + 8

    // A chip tinted with its colour, or neutral without one.
    component Chip: Rectangle {
        id: chip
        property string label: ""
        property color tint: "transparent"
        readonly property bool tinted: tint.a > 0
        implicitWidth: chipText.implicitWidth + 16
        implicitHeight: chipText.implicitHeight + 6
        radius: height / 2
        color: tinted ? Qt.rgba(tint.r, tint.g, tint.b, row.dark ? 0.18 : 0.14)
                      : Qt.rgba(0, 0, 0, row.dark ? 0.22 : 0.05)
        border.width: tinted ? 1 : 0
        border.color: Qt.rgba(tint.r, tint.g, tint.b, row.dark ? 0.42 : 0.38)
        Text {
            id: chipText
            anchors.centerIn: parent
            text: chip.label
            font.pixelSize: ThemeProvider.theme.labelSmall
            font.bold: chip.tinted
            color: !chip.tinted ? ThemeProvider.theme.onSurface
                   : row.dark ? Qt.tint(chip.tint, Qt.rgba(1, 1, 1, 0.35))
                              : Qt.tint(chip.tint, Qt.rgba(0, 0, 0, 0.25))
        }
    }

    Rectangle {
        id: tile
        width: parent.width
        implicitHeight: content.implicitHeight + 24
        radius: 14
        color: tap.hovered ? ThemeProvider.theme.surfaceContainerHigh : ThemeProvider.theme.surfaceContainer

        HoverHandler { id: tap; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: row.chosen(row.tag) }
        KeyTap { onActivated: row.chosen(row.tag) }

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    Layout.fillWidth: true
                    text: row.name
                    elide: Text.ElideRight
                    font.bold: true
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                    color: ThemeProvider.theme.onSurface
                }
                Text {
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: row.description
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: ThemeProvider.theme.onSurfaceVariant
                }
                Flow {
                    Layout.fillWidth: true
                    Layout.topMargin: 2
                    spacing: 6
                    visible: row.category === "reasoning" || row.category === "vision" || row.sizeLabel !== ""
                    Chip {
                        visible: row.category === "reasoning"
                        label: AppLocalizations.texts.reasoningLabel ?? "Reasoning"
                        tint: AppPalette.lavender
                    }
                    Chip {
                        visible: row.category === "vision"
                        label: AppLocalizations.texts.imagesLabel ?? "Images"
                        tint: AppPalette.sky
                    }
                    Chip {
                        visible: row.sizeLabel !== ""
                        label: row.sizeLabel
                    }
                }
            }
            AppIcon {
                Layout.alignment: Qt.AlignVCenter
                name: "download"
                size: 22
                color: ThemeProvider.theme.primary
            }
        }
    }
}
