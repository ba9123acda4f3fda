import QtQuick
import Parvel.App

// The frame both legal pages share: the title, the date of the copy and the
// sections, in one card on a scrolling page.
GlassSettingsScaffold {
    id: page
    property string document: "privacy"
    title: AppLocalizations.current.text(document === "terms" ? "termsOfService" : "privacyPolicy")

    LegalDocumentModel { id: legal; document: page.document }

    Flickable {
        id: list
        anchors.fill: parent
        contentHeight: card.height + 20 + 36
        clip: true
        GlassSettingsCard {
            id: card
            x: 16; y: 20
            width: list.width - 32
            height: column.implicitHeight + 18 + 24
            Column {
                id: column
                x: 18; y: 18
                width: card.width - 36
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: page.title
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleLarge
                    font.weight: Font.Bold
                }
                Item { width: 1; height: 8 }
                Text {
                    width: parent.width
                    text: "Last updated: " + legal.lastUpdated
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall + 1
                }
                Item { width: 1; height: 20 }
                Repeater {
                    model: legal.sections
                    Column {
                        required property var modelData
                        width: column.width
                        topPadding: 4
                        Text {
                            width: parent.width
                            wrapMode: Text.Wrap
                            bottomPadding: 10
                            text: modelData.heading
                            color: ThemeProvider.theme.onSurface
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodyLarge + 1
                            font.weight: Font.Bold
                        }
                        Text {
                            width: parent.width
                            wrapMode: Text.Wrap
                            bottomPadding: 18
                            text: modelData.body
                            textFormat: Text.PlainText
                            lineHeight: 1.5
                            color: ThemeProvider.theme.onSurface
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodyMedium + 1
                        }
                    }
                }
            }
        }
    }
}
