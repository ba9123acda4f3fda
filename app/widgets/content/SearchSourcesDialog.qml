import QtQuick
import QtQuick.Controls
import Parvel.App

// The list of a reply's web sources; a tap on a card opens the page.
Popup {
    id: dialog

    property var sources: []

    // The window's size (the opener passes it).
    property real windowWidth: 600
    property real windowHeight: 800

    modal: true
    width: windowWidth >= 600 ? 500 : windowWidth * 0.92
    height: Math.min(windowHeight * 0.75, column.implicitHeight + 32)
    padding: 16

    background: Rectangle {
        radius: 16
        color: ThemeProvider.theme.surface
    }

    Column {
        id: column
        width: dialog.availableWidth
        spacing: 10

        Row {
            spacing: 10
            width: parent.width
            AppIcon { name: "public"; size: 20; color: ThemeProvider.theme.primary }
            Text {
                text: AppLocalizations.texts.webSearchSourcesTitle ?? "Sources"
                font.pixelSize: ThemeProvider.theme.bodyLarge
                font.weight: Font.DemiBold
                color: ThemeProvider.theme.onSurface
                width: parent.width - 60
            }
            AppIcon {
                name: "close"
                size: 20
                color: ThemeProvider.theme.onSurface
                TapHandler { onTapped: dialog.close() }
            }
        }

        ListView {
            width: parent.width
            height: Math.min(contentHeight, dialog.windowHeight * 0.75 - 80)
            clip: true
            spacing: 8
            model: dialog.sources
            delegate: Rectangle {
                id: card
                required property var modelData
                width: ListView.view.width
                height: cardRow.implicitHeight + 20
                radius: 12
                color: Qt.rgba(ThemeProvider.theme.surfaceContainerHighest.r, ThemeProvider.theme.surfaceContainerHighest.g,
                               ThemeProvider.theme.surfaceContainerHighest.b, 0.45)
                Row {
                    id: cardRow
                    x: 10
                    y: 10
                    spacing: 10
                    FaviconCircle { diameter: 28; source: card.modelData }
                    Column {
                        width: card.width - 58
                        spacing: 2
                        Text { textFormat: Text.PlainText; text: card.modelData.siteName; font.pixelSize: ThemeProvider.theme.labelSmall; font.weight: Font.Medium; color: ThemeProvider.theme.onSurfaceVariant }
                        Text { textFormat: Text.PlainText; text: card.modelData.title; font.pixelSize: ThemeProvider.theme.bodySmall + 1; font.weight: Font.DemiBold; wrapMode: Text.Wrap; width: parent.width; color: ThemeProvider.theme.onSurface }
                        Text {
                            textFormat: Text.PlainText
                            visible: card.modelData.snippet.length > 0
                            text: card.modelData.snippet
                            font.pixelSize: ThemeProvider.theme.bodySmall
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            wrapMode: Text.Wrap
                            width: parent.width
                            color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.72)
                        }
                        Text { textFormat: Text.PlainText; text: card.modelData.url; font.pixelSize: ThemeProvider.theme.labelSmall; elide: Text.ElideRight; width: parent.width; color: ThemeProvider.theme.primary }
                    }
                }
                TapHandler { onTapped: ToolTraceHelper.openAddress(card.modelData.url) }
            }
        }
    }
}
