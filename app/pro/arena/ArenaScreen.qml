import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// One race from start to end: a card per contestant, the faster model when it
// ends, and the user's pick of the best answer.
Item {
    id: screen
    property ArenaRaceModel race: null
    signal closed()
    readonly property var theme: ThemeProvider.theme
    readonly property ArenaController controller: race ? race.controller : null

    Rectangle { anchors.fill: parent; color: screen.theme.scaffoldBackground }

    GlassPageHeader {
        id: header
        width: parent.width
        title: screen.race ? screen.race.title : ""
        hasBack: true
        solid: true
        onBack: screen.closed()
        GlassCircleIconButton {
            visible: screen.controller !== null && screen.controller.isRunning
            icon: "stop"
            tooltip: "Stop"
            onClicked: screen.race.stop()
        }
        GlassCircleIconButton {
            objectName: "arenaResultsButton"
            visible: screen.controller !== null && screen.controller.isFinished
            icon: "leaderboard"
            tooltip: "Results & scoring"
            onClicked: explainer.openRace(screen.controller)
        }
    }
    ArenaExplainerPopup { id: explainer }

    ColumnLayout {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        spacing: 8
        Text {
            Layout.fillWidth: true
            Layout.margins: 12
            text: screen.race ? screen.race.promptBarText : ""
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            font.family: screen.theme.fontFamily
            font.pixelSize: screen.theme.bodyMedium
            color: screen.theme.onSurface
        }
        Rectangle {
            objectName: "arenaBanner"
            visible: screen.controller !== null && screen.controller.isFinished
            Layout.fillWidth: true
            implicitHeight: bannerRow.implicitHeight + 16
            color: screen.race && screen.race.hasWinner
                   ? Qt.rgba(screen.race.winnerColor.r, screen.race.winnerColor.g, screen.race.winnerColor.b, 0.15)
                   : Qt.rgba(screen.theme.error.r, screen.theme.error.g, screen.theme.error.b, 0.15)
            RowLayout {
                id: bannerRow
                anchors.centerIn: parent
                width: parent.width - 24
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
            clip: true
            model: screen.controller ? screen.controller.results : null
            delegate: ArenaContestantCard {
                width: pages.width
                height: pages.height
                finished: screen.controller !== null && screen.controller.isFinished
                onPicked: function(id) { screen.race.pick(id) }
            }
        }
        Row {
            visible: pages.count > 1
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            Repeater {
                model: pages.count
                delegate: Rectangle {
                    required property int index
                    width: index === pages.currentIndex ? 22 : 8
                    height: 8
                    radius: 4
                    color: index === pages.currentIndex ? screen.theme.primary : screen.theme.outline
                    Behavior on width { NumberAnimation { duration: 200 } }
                }
            }
        }
        Item { implicitHeight: 8 }
    }
}
