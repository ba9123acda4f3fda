import QtQuick
import Parvel.App

// "Load settings differ": the model is loaded with other parameters than the
// app's loading config. Answers 0 use the loaded instance, 1 unload and reload,
// 2 load alongside, -1 cancelled or closed.
ChatDialogFrame {
    id: dialog
    property var request: ({ body: "", rows: [] })
    property int answer: -1
    signal answered(int choice)
    readonly property var t: AppLocalizations.texts

    title: t.loadParamsConflictTitle ?? ""
    icon: "tune"
    maxWidth: 480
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
    Text {
        text: dialog.t.loadParamsConflictTableHeader ?? ""
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.labelMedium
        font.weight: Font.DemiBold
        color: ThemeProvider.theme.onSurface
    }
    Repeater {
        model: dialog.request.rows
        delegate: Rectangle {
            required property var modelData
            width: parent ? parent.width : 0
            height: rowColumn.implicitHeight + 16
            radius: 10
            color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.06)
            Column {
                id: rowColumn
                x: 10; y: 8
                width: parent.width - 20
                spacing: 4
                Text { textFormat: Text.PlainText; text: modelData.label; font.pixelSize: ThemeProvider.theme.bodySmall; font.weight: Font.DemiBold; color: ThemeProvider.theme.onSurface }
                Text { textFormat: Text.PlainText; text: (dialog.t.loadParamsServerLabel ?? "LM Studio") + ": " + modelData.loaded; font.pixelSize: ThemeProvider.theme.bodySmall; color: ThemeProvider.theme.onSurface }
                Text { textFormat: Text.PlainText; text: (dialog.t.loadParamsAppLabel ?? "Parvel") + ": " + modelData.wanted; font.pixelSize: ThemeProvider.theme.bodySmall; color: ThemeProvider.theme.primary }
            }
        }
    }
    Text {
        width: parent.width
        wrapMode: Text.Wrap
        text: dialog.t.loadParamsConflictHint ?? ""
        font.pixelSize: ThemeProvider.theme.bodySmall
        color: ThemeProvider.theme.onSurfaceVariant
    }
    Column {
        width: parent.width
        spacing: 8
        ChatButton { width: parent.width; kind: "filled"; text: dialog.t.loadParamsUseExisting ?? ""; onClicked: dialog.choose(0) }
        ChatButton { width: parent.width; kind: "outlined"; text: dialog.t.loadParamsReloadWithParvel ?? ""; onClicked: dialog.choose(1) }
        ChatButton { width: parent.width; kind: "outlined"; text: dialog.t.loadParamsLoadParallel ?? ""; onClicked: dialog.choose(2) }
    }
    actions: [
        ChatButton { text: dialog.t.cancel ?? ""; onClicked: dialog.choose(-1) }
    ]
}
