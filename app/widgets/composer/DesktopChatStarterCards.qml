import QtQuick
import Parvel.App

// The empty chat's starter cards under the desktop composer: a row of equal
// cards; while a message is being sent they take no taps.
Row {
    id: row
    property bool isSending: false
    signal chatFiles()
    signal translate()
    signal transcribe()
    signal newPersona()

    ChatStarterActions { id: starterActions }
    FontMetrics {
        id: titleMetrics
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
        font.bold: true
    }
    FontMetrics { id: subtitleMetrics; font.pixelSize: ThemeProvider.theme.bodySmall }

    // Tall enough for the icon, the title and two subtitle lines at the user's
    // text size: a large size must not push the title onto the icon.
    height: Math.max(118, Math.ceil(12 + 32 + 8 + titleMetrics.height + 2 * subtitleMetrics.height + 12))
    spacing: 10
    Repeater {
        // Read through the localisations so the cards follow a change of language.
        model: AppLocalizations.current ? starterActions.desktop() : []
        Rectangle {
            id: card
            required property var modelData
            width: (row.width - row.spacing * 3) / 4
            height: row.height
            radius: 20
            color: ThemeProvider.theme.dark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(1, 1, 1, 0.7)
            border.width: 1
            border.color: ThemeProvider.theme.dark ? Qt.rgba(1, 1, 1, 0.10) : Qt.rgba(0, 0, 0, 0.08)
            readonly property color accent: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                                    ThemeProvider.theme.onSurface.b, ThemeProvider.theme.dark ? 0.55 : 0.45)
            Rectangle {
                objectName: "starterCardIcon"
                x: 12; y: 12
                width: 32; height: 32; radius: 10
                color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.12)
                AppIcon { anchors.centerIn: parent; name: card.modelData.icon; size: 17; color: card.accent }
            }
            // The pill stands right of the icon; where a narrow card leaves it
            // too little room it is left out rather than drawn over the icon.
            Rectangle {
                visible: width <= card.width - 12 - 32 - 6 - 12
                anchors.right: parent.right
                anchors.rightMargin: 12
                y: 16
                width: pill.implicitWidth + 14
                height: 22
                radius: 11
                color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.12)
                Text {
                    id: pill
                    anchors.centerIn: parent
                    text: card.modelData.pillLabel
                    font.pixelSize: ThemeProvider.theme.labelSmall
                    color: ThemeProvider.theme.onSurfaceVariant
                }
            }
            Column {
                x: 12
                width: parent.width - 24
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 12
                Text {
                    objectName: "starterCardTitle"
                    width: parent.width
                    text: card.modelData.title
                    // Long words (German, Russian) get a little smaller before they are cut.
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: ThemeProvider.theme.bodyMedium - 4
                    elide: Text.ElideRight
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                    font.bold: true
                    color: ThemeProvider.theme.onSurface
                }
                Text {
                    width: parent.width
                    text: card.modelData.subtitle
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: ThemeProvider.theme.onSurfaceVariant
                }
            }
            TapHandler {
                enabled: !row.isSending
                onTapped: {
                    switch (card.modelData.type) {
                    case "chatFiles": row.chatFiles(); break
                    case "translate": row.translate(); break
                    case "transcribe": row.transcribe(); break
                    case "generatePersona": row.newPersona(); break
                    }
                }
            }
            KeyTap {
                enabled: !row.isSending
                onActivated: {
                    switch (card.modelData.type) {
                    case "chatFiles": row.chatFiles(); break
                    case "translate": row.translate(); break
                    case "transcribe": row.transcribe(); break
                    case "generatePersona": row.newPersona(); break
                    }
                }
            }
        }
    }
}
