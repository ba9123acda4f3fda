import QtQuick
import Parvel.App

// Three rows of starter cards drifting sideways in an endless loop (the middle
// row the other way). A card puts a half-written prompt into the composer or
// starts an action; holding a row stops it, dragging moves it.
Item {
    id: cards
    property bool enabled: true
    property bool supportsVision: false
    signal promptSelected(string text)
    signal attachRequested()
    signal pickImageRequested()
    signal takePhotoRequested()
    signal transcribeRequested()
    signal generatePersonaRequested()

    PromptCardDeck { id: deck; supportsVision: cards.supportsVision }
    Component.onCompleted: deck.reshuffle()

    function handleTap(item) {
        if (!cards.enabled) return
        switch (item.action) {
        case "sendPrompt": if (item.prompt.length > 0) cards.promptSelected(item.prompt); break
        case "pickFile": cards.attachRequested(); break
        case "pickImage": cards.promptSelected(item.prompt); cards.pickImageRequested(); break
        case "takePhoto": cards.takePhotoRequested(); break
        case "transcribe": cards.transcribeRequested(); break
        case "generatePersona": cards.generatePersonaRequested(); break
        }
    }

    implicitHeight: column.implicitHeight + 12

    Column {
        id: column
        y: 8
        width: parent.width
        spacing: 10
        Repeater {
            model: deck.rows.length
            delegate: MarqueePromptRow {
                required property int index
                width: column.width
                items: deck.rows[index]
                phase: deck.phases[index]
                speed: [24, 20, 28][index]
                reverse: index === 1
                enabled: cards.enabled
                onTapped: function(item) { cards.handleTap(item) }
            }
        }
    }
    // Soft edges: the rows fade out towards both sides.
    Rectangle {
        anchors.fill: column
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: ThemeProvider.theme.dark ? AppPalette.shellDark : ThemeProvider.theme.surface }
            GradientStop { position: 0.08; color: "transparent" }
            GradientStop { position: 0.92; color: "transparent" }
            GradientStop { position: 1.0; color: ThemeProvider.theme.dark ? AppPalette.shellDark : ThemeProvider.theme.surface }
        }
    }
}
