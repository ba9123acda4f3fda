import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// One race from start to end: a card per contestant, the faster model when it
// ends, and the user's pick of the best answer.
Item {
    id: screen
    // Drawn over another page: nothing under it takes its input.
    InputBarrier { anchors.fill: parent }
    property ArenaRaceModel race: null
    signal closed()
    readonly property var theme: ThemeProvider.theme
    readonly property ArenaController controller: race ? race.controller : null

    Rectangle { anchors.fill: parent; color: screen.theme.scaffoldBackground }

    // A round button that turns the contestant pages.
    component PageTurnButton: Rectangle {
        id: turn
        property string icon: ""
        property string tooltip: ""
        property bool active: true
        signal clicked()
        width: 32
        height: 32
        radius: 16
        color: turnHover.hovered && turn.active ? screen.theme.surfaceContainerHighest : screen.theme.surfaceContainer
        border.width: 1
        border.color: screen.theme.outlineVariant
        opacity: active ? 1 : 0.4
        AppIcon { anchors.centerIn: parent; name: turn.icon; size: 20; color: screen.theme.onSurface }
        HoverHandler { id: turnHover; cursorShape: turn.active ? Qt.PointingHandCursor : Qt.ArrowCursor }
        TapHandler { enabled: turn.active; onTapped: turn.clicked() }
        ToolTip.visible: turnHover.hovered && turn.active
        ToolTip.text: turn.tooltip
        ToolTip.delay: 600
    }


    GlassPageHeader {
        id: header
        width: parent.width
        title: screen.race ? screen.race.title : ""
        hasBack: true
        solid: true
        onBack: screen.closed()
        GlassCircleIconButton {
            objectName: "arenaHelpButton"
            icon: "info_outline"
            tooltip: "What do these results mean?"
            onClicked: helpDialog.open()
        }
        GlassCircleIconButton {
            visible: screen.controller !== null && screen.controller.isRunning
            icon: "stop"
            tooltip: "Stop"
            onClicked: screen.race.stop()
        }
    }
    ArenaExplainerPopup { id: explainer }

    // The heading sits in the content: a titled dialog loops on its height when shown.
    ThemedDialog {
        id: helpDialog
        objectName: "arenaHelpDialog"
        anchors.centerIn: parent
        width: Math.min(screen.width - 48, 440)
        height: Math.min(screen.height - 96, helpColumn.implicitHeight + 2 * padding + (footer ? footer.implicitHeight : 0))
        modal: true
        padding: 20
        contentItem: Flickable {
            clip: true
            contentHeight: helpColumn.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ColumnLayout {
                id: helpColumn
                width: parent.width
                spacing: 12
                Text {
                    text: "Reading Arena results"
                    font.family: screen.theme.fontFamily
                    font.bold: true
                    font.pixelSize: screen.theme.titleMedium
                    color: screen.theme.onSurface
                }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: "Speed — how fast the model generates tokens after it starts answering.\n\n"
                          + "First token — time from “model ready” to the first word. Loading the model into memory is not included here.\n\n"
                          + "Load — how long it took to load weights into memory (when the server reports it). Already-loaded models often show —.\n\n"
                          + "Tokens — how much text was generated for this prompt.\n\n"
                          + "Fit — only for on-device models: whether this computer’s RAM can run that size comfortably (Good / Tight / Over). Models on a server show “Server” because fit is about this computer, not the server.\n\n"
                          + "Faster on this run — automatic performance pick from speed + responsiveness. “Mark as best answer” is your quality pick."
                    font.family: screen.theme.fontFamily
                    font.pixelSize: screen.theme.bodyMedium
                    color: screen.theme.onSurface
                }
            }
        }
        footer: DialogButtonBox {
            Button {
                text: "Got it"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }

    ColumnLayout {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 10
            AppIcon {
                name: screen.race && screen.race.isBenchmark ? "checklist" : "chat_bubble_outline"
                size: 20
                color: screen.theme.primary
            }
            Text {
                Layout.fillWidth: true
                text: screen.race ? screen.race.promptBarText : ""
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.family: screen.theme.fontFamily
                font.pixelSize: screen.theme.bodyMedium
                color: screen.theme.onSurface
            }
        }
        Rectangle {
            id: banner
            objectName: "arenaBanner"
            visible: screen.controller !== null && screen.controller.isFinished
            Layout.fillWidth: true
            implicitHeight: bannerRow.implicitHeight + 16
            readonly property color wc: screen.race ? screen.race.winnerColor : screen.theme.primary
            color: screen.race && screen.race.hasWinner ? "transparent"
                   : Qt.rgba(screen.theme.errorContainer.r, screen.theme.errorContainer.g, screen.theme.errorContainer.b, 0.4)
            gradient: screen.race && screen.race.hasWinner ? winnerWash : null
            Gradient {
                id: winnerWash
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(banner.wc.r, banner.wc.g, banner.wc.b, 0.22) }
                GradientStop { position: 1; color: Qt.rgba(banner.wc.r, banner.wc.g, banner.wc.b, 0.08) }
            }
            RowLayout {
                id: bannerRow
                anchors.centerIn: parent
                width: parent.width - 24
                spacing: 10
                AppIcon {
                    visible: screen.race !== null && screen.race.hasWinner
                    name: "emoji_events"
                    size: 24
                    color: screen.race ? screen.race.winnerColor : screen.theme.primary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Text {
                        visible: screen.race !== null && screen.race.hasWinner
                        text: "Faster on this run"
                        font.family: screen.theme.fontFamily
                        font.pixelSize: screen.theme.labelSmall
                        color: screen.theme.outline
                    }
                    Text {
                        Layout.fillWidth: true
                        text: screen.race ? screen.race.bannerText : ""
                        elide: Text.ElideRight
                        font.family: screen.theme.fontFamily
                        font.bold: true
                        font.pixelSize: screen.theme.bodyMedium
                        color: screen.theme.onSurface
                    }
                }
                Text {
                    text: screen.race ? screen.race.winnerTps : ""
                    font.family: screen.theme.fontFamily
                    font.bold: true
                    font.pixelSize: screen.theme.bodyLarge
                    color: screen.race && screen.race.hasWinner ? screen.race.winnerColor : screen.theme.onSurface
                }
            }
        }
        ListView {
            id: pages
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            // Only the page in view is built: a page beside it would lay out its
            // growing answer every frame without being seen.
            cacheBuffer: 0
            clip: true
            focus: true
            keyNavigationEnabled: true
            highlightMoveDuration: 250
            model: screen.controller ? screen.controller.results : null
            delegate: ArenaContestantCard {
                width: pages.width
                height: pages.height
                finished: screen.controller !== null && screen.controller.isFinished
                onPicked: function(id) { screen.race.pick(id) }
            }
        }
        // Page dots, between the buttons that turn the pages with the mouse
        // (a drag over an answer selects its text instead).
        Row {
            visible: pages.count > 1
            Layout.alignment: Qt.AlignHCenter
            spacing: 10
            PageTurnButton {
                objectName: "arenaPreviousCard"
                anchors.verticalCenter: parent.verticalCenter
                icon: "chevron_left"
                tooltip: "Previous"
                active: pages.currentIndex > 0
                onClicked: pages.currentIndex = Math.max(0, pages.currentIndex - 1)
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Repeater {
                    model: pages.count
                    delegate: Rectangle {
                        required property int index
                        width: index === pages.currentIndex ? 22 : 8
                        height: 8
                        radius: 4
                        color: index === pages.currentIndex && screen.race ? screen.race.contestantColors[index] : screen.theme.outline
                        Behavior on width { NumberAnimation { duration: 200 } }
                        Behavior on color { ColorAnimation { duration: 200 } }
                    }
                }
            }
            PageTurnButton {
                objectName: "arenaNextCard"
                anchors.verticalCenter: parent.verticalCenter
                icon: "chevron_right"
                tooltip: "Next"
                active: pages.currentIndex < pages.count - 1
                onClicked: pages.currentIndex = Math.min(pages.count - 1, pages.currentIndex + 1)
            }
        }
        Button {
            objectName: "arenaResultsButton"
            visible: screen.controller !== null && screen.controller.isFinished
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.preferredHeight: 50
            highlighted: true
            // "&&": a button's single "&" marks a mnemonic (the label below draws the text itself).
            text: "View results && scoring"
            contentItem: Item {
                implicitWidth: resultsRow.implicitWidth
                implicitHeight: resultsRow.implicitHeight
                Row {
                    id: resultsRow
                    anchors.centerIn: parent
                    spacing: 8
                    AppIcon { name: "analytics"; size: 20; color: screen.theme.onPrimary; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "View results & scoring"
                        font.family: screen.theme.fontFamily
                        font.pixelSize: screen.theme.bodyLarge
                        color: screen.theme.onPrimary
                    }
                }
            }
            background: Rectangle { radius: 12; color: screen.theme.primary }
            // A stopped race has no scoring to show.
            onClicked: if (!screen.controller.isCancelled) explainer.openRace(screen.controller)
        }
        Item { implicitHeight: 8 }
    }
}
