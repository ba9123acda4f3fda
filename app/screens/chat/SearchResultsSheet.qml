import QtQuick
import QtQuick.Controls
import Parvel.App

// The hits of an in-chat search: author, time and a snippet with every
// occurrence highlighted. Tapping a hit closes the sheet and reports it.
Popup {
    id: sheet
    property string query: ""
    property var hits: []
    signal hitChosen(int index, string messageId)
    readonly property bool dark: ThemeProvider.theme.dark
    readonly property var t: AppLocalizations.texts

    function show(queryText, results) { query = queryText; hits = results; open() }

    // The snippet as rich text with the query's occurrences marked (text escaped first).
    function highlighted(snippet, ranges) {
        function esc(s) { return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;") }
        var out = ""
        var at = 0
        for (var i = 0; i < ranges.length; ++i) {
            out += esc(snippet.substring(at, ranges[i][0]))
            out += "<span style='background-color:" + ThemeProvider.theme.primaryContainer + ";color:" + ThemeProvider.theme.onPrimaryContainer
                   + ";font-weight:600'>" + esc(snippet.substr(ranges[i][0], ranges[i][1])) + "</span>"
            at = ranges[i][0] + ranges[i][1]
        }
        return out + esc(snippet.substring(at))
    }

    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(620, parent ? parent.width : 620)
    height: (parent ? parent.height : 600) * 0.7
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: (parent ? parent.height : 0) - height
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: BottomSheetSurface {
        radius: 24
        color: sheet.dark ? Qt.rgba(0.07, 0.08, 0.11, 1) : Qt.rgba(0.96, 0.97, 0.98, 1)
    }

    contentItem: Item {
        Rectangle { y: 10; width: 40; height: 4; radius: 2; anchors.horizontalCenter: parent.horizontalCenter; color: Qt.rgba(0.5, 0.5, 0.5, 0.5) }
        Row {
            id: head
            x: 20; y: 26
            spacing: 10
            AppIcon { name: "search"; size: 22; color: ThemeProvider.theme.primary; anchors.verticalCenter: parent.verticalCenter }
            Column {
                Text { text: sheet.t.searchResults ?? ""; font.pixelSize: ThemeProvider.theme.titleMedium; font.weight: Font.Bold; color: ThemeProvider.theme.onSurface }
                Text {
                    text: AppLocalizations.current.format("searchResultsFor", { count: sheet.hits.length, searchText: sheet.query })
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: ThemeProvider.theme.onSurfaceVariant
                }
            }
        }
        BubbleAction { anchors.right: parent.right; anchors.rightMargin: 14; y: 28; icon: "close"; label: sheet.t.dismiss ?? ""; onActivated: sheet.close() }
        Rectangle { id: divider; y: head.y + head.height + 12; width: parent.width; height: 1; color: Qt.rgba(0.5, 0.5, 0.5, 0.18) }

        Column {
            visible: sheet.hits.length === 0
            anchors.centerIn: parent
            spacing: 6
            AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "search_off"; size: 40; color: ThemeProvider.theme.onSurfaceVariant }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: sheet.t.noMessagesFound ?? ""; font.pixelSize: ThemeProvider.theme.bodyLarge; color: ThemeProvider.theme.onSurface }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: sheet.t.tryDifferentSearch ?? ""; font.pixelSize: ThemeProvider.theme.bodySmall; color: ThemeProvider.theme.onSurfaceVariant }
        }
        ListView {
            anchors.top: divider.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            model: sheet.hits
            delegate: Item {
                required property var modelData
                width: ListView.view.width
                height: tile.implicitHeight + 20
                Rectangle {
                    anchors.fill: parent; anchors.margins: 4; radius: 12
                    color: tileHover.hovered ? Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.05) : "transparent"
                }
                Row {
                    id: tile
                    x: 16; y: 10
                    width: parent.width - 32
                    spacing: 12
                    Rectangle {
                        width: 36; height: 36; radius: 10
                        color: modelData.isUser ? ThemeProvider.theme.primary : ThemeProvider.theme.secondary
                        AppIcon { anchors.centerIn: parent; name: modelData.isUser ? "person" : "smart_toy"; size: 20; color: modelData.isUser ? ThemeProvider.theme.onPrimary : ThemeProvider.theme.onSecondary }
                    }
                    Column {
                        width: parent.width - 48
                        spacing: 4
                        Item {
                            width: parent.width
                            height: author.implicitHeight
                            Text { textFormat: Text.PlainText; id: author; text: modelData.author; font.pixelSize: ThemeProvider.theme.bodyMedium; font.weight: Font.DemiBold; color: ThemeProvider.theme.onSurface }
                            Row {
                                anchors.right: parent.right
                                spacing: 4
                                Text { text: modelData.time; font.pixelSize: ThemeProvider.theme.labelSmall; color: ThemeProvider.theme.onSurfaceVariant }
                                AppIcon { name: "chevron_right"; size: 16; color: ThemeProvider.theme.onSurfaceVariant }
                            }
                        }
                        Text {
                            width: parent.width
                            textFormat: Text.RichText
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            text: sheet.highlighted(modelData.snippet, modelData.ranges)
                            font.pixelSize: ThemeProvider.theme.bodySmall
                            color: ThemeProvider.theme.onSurface
                        }
                    }
                }
                HoverHandler { id: tileHover; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: { sheet.close(); sheet.hitChosen(modelData.index, modelData.messageId) } }
            }
        }
    }
}
