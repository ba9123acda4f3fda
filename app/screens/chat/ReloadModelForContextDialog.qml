import QtQuick
import Parvel.App

// "Reload model?": the context length applies only when a model loads.
// Answers 1 reload now, 0 not now, -1 closed without a choice.
ChatDialogFrame {
    id: dialog
    property var request: ({ title: "", body: "" })
    property int answer: -1
    signal answered(int choice)
    readonly property var t: AppLocalizations.texts

    title: request.title
    icon: "memory"
    onAboutToShow: answer = -1
    onClosed: answered(answer)

    function choose(choice) { answer = choice; close() }

    Text {
        textFormat: Text.PlainText
        width: parent.width
        wrapMode: Text.Wrap
        text: dialog.request.body
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
        color: ThemeProvider.theme.onSurface
    }
    actions: [
        ChatButton { kind: "filled"; text: dialog.t.reloadModelForContextNow ?? ""; onClicked: dialog.choose(1) },
        ChatButton { text: dialog.t.reloadModelForContextLater ?? ""; onClicked: dialog.choose(0) }
    ]
}
