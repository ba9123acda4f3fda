import QtQuick
import QtQuick.Controls
import Parvel.App

// How a run was scored: the method, the speed and first-token charts, the
// model specs and the ranking. Embedded in the desktop arena tab it has no
// page header.
Item {
    id: screen
    objectName: "arenaExplainer"
    property ArenaExplainerModel model: ArenaExplainerModel {}
    property bool embedded: false
    signal closed()
    function scrollToTop() { flick.contentY = 0 }
    readonly property var theme: ThemeProvider.theme

    Rectangle { anchors.fill: parent; color: screen.theme.scaffoldBackground }
    GlassPageHeader {
        id: header
        visible: !screen.embedded
        width: parent.width
        height: visible ? implicitHeight : 0
        title: "Results & scoring"
        hasBack: true
        solid: true
        onBack: screen.closed()
    }
    Connections {
        target: screen.model
        function onMessage(text) { GlassToast.show("info", text) }
    }

    component Heading: Text {
        font.family: screen.theme.fontFamily
        font.pixelSize: screen.theme.titleSmall
        font.bold: true
        color: screen.theme.onSurface
    }
    component Small: Text {
        font.family: screen.theme.fontFamily
        font.pixelSize: screen.theme.bodySmall
        color: screen.theme.outline
    }
    component Track: Rectangle {
        property real fill: 0
        property color barColor: screen.theme.primary
        height: 10
        radius: height / 2
        color: Qt.rgba(screen.theme.outlineVariant.r, screen.theme.outlineVariant.g, screen.theme.outlineVariant.b, 0.5)
        Rectangle {
            width: parent.width * Math.max(0, Math.min(1, parent.fill))
            height: parent.height
            radius: parent.radius
            visible: parent.fill > 0
            color: parent.barColor
        }
    }
    component Card: Rectangle {
        default property alias content: inner.data
        width: parent ? parent.width : 300
        height: inner.implicitHeight + 28
        radius: 14
        color: screen.theme.surfaceContainer
        border.width: 1
        border.color: screen.theme.outlineVariant
        Column {
            id: inner
            x: 14; y: 14
            width: parent.width - 28
            spacing: 8
        }
    }
    component MetricBars: Card {
        property string title: ""
        property string subtitle: ""
        property var data: []
        Heading { text: parent.parent.title }
        Small { width: parent.width; wrapMode: Text.Wrap; text: parent.parent.subtitle }
        Repeater {
            model: parent.parent.data
            delegate: Column {
                required property var modelData
                width: parent.width
                spacing: 4
                Item {
                    width: parent.width
                    height: label.implicitHeight
                    Text {
                        id: label
                        width: parent.width - value.implicitWidth - 12
                        text: modelData.label
                        elide: Text.ElideRight
                        font.family: screen.theme.fontFamily
                        font.pixelSize: screen.theme.bodyMedium
                        color: screen.theme.onSurface
                    }
                    Text {
                        id: value
                        anchors.right: parent.right
                        text: modelData.valueLabel
                        font.family: screen.theme.fontFamily
                        font.pixelSize: screen.theme.bodyMedium
                        font.bold: true
                        color: screen.theme.onSurface
                    }
                }
                Track { width: parent.width; fill: modelData.fill; barColor: modelData.color }
            }
        }
    }

    Flickable {
        id: flick
        objectName: "arenaExplainerFlick"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        Column {
            id: column
            x: Math.max(16, (flick.width - width) / 2)
            y: 16
            width: Math.min(flick.width - 32, 720)
            spacing: 14

            Card {
                objectName: "arenaMethodCard"
                Row {
                    spacing: 8
                    AppIcon { name: "balance"; size: 20; color: screen.theme.primary }
                    Heading { text: "How the winner is chosen" }
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "The winner is decided by an objective performance score (0–100). Each model is measured against the others on these factors:"
                    font.family: screen.theme.fontFamily
                    font.pixelSize: screen.theme.bodyMedium
                    color: screen.theme.onSurfaceVariant
                }
                Repeater {
                    model: screen.model.methodRows
                    delegate: Row {
                        required property var modelData
                        width: parent.width
                        spacing: 8
                        Text {
                            width: 120
                            text: modelData.name
                            font.family: screen.theme.fontFamily
                            font.pixelSize: screen.theme.bodyMedium
                            color: screen.theme.onSurface
                        }
                        Track {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 120 - 48 - 16
                            height: 6
                            fill: modelData.fill
                        }
                        Text {
                            width: 48
                            horizontalAlignment: Text.AlignRight
                            text: modelData.percentText
                            font.family: screen.theme.fontFamily
                            font.pixelSize: screen.theme.bodyMedium
                            font.bold: true
                            color: screen.theme.onSurface
                        }
                    }
                }
                Rectangle {
                    width: parent.width
                    height: tip.implicitHeight + 20
                    radius: 10
                    color: Qt.rgba(screen.theme.primary.r, screen.theme.primary.g, screen.theme.primary.b, 0.1)
                    Row {
                        x: 10; y: 10
                        width: parent.width - 20
                        spacing: 8
                        AppIcon { name: "lightbulb"; size: 18; color: screen.theme.primary }
                        Text {
                            id: tip
                            width: parent.width - 26
                            wrapMode: Text.Wrap
                            text: "Answer quality is subjective, so it is never auto-judged. Mark your own best answer back on the comparison cards."
                            font.family: screen.theme.fontFamily
                            font.pixelSize: screen.theme.bodySmall
                            color: screen.theme.onSurfaceVariant
                        }
                    }
                }
            }

            MetricBars {
                objectName: "arenaSpeedBars"
                title: "Speed"
                subtitle: "Tokens per second — higher is better"
                data: screen.model.speedBars
            }
            MetricBars {
                objectName: "arenaResponsivenessBars"
                title: "Responsiveness"
                subtitle: "Time to first token — lower is better"
                data: screen.model.responsivenessBars
            }

            Heading { text: "Model specs" }
            Card {
                Repeater {
                    model: screen.model.specRows
                    delegate: Column {
                        required property var modelData
                        required property int index
                        width: parent.width
                        spacing: 8
                        Rectangle {
                            visible: index > 0
                            width: parent.width
                            height: 1
                            color: screen.theme.outlineVariant
                        }
                        Row {
                            width: parent.width
                            spacing: 8
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 10; height: 10; radius: 5
                                color: modelData.color
                            }
                            Text {
                                width: parent.width - 18 - summary.width - 8
                                text: modelData.name
                                elide: Text.ElideRight
                                font.family: screen.theme.fontFamily
                                font.pixelSize: screen.theme.bodyMedium
                                color: screen.theme.onSurface
                            }
                            Small {
                                id: summary
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.summary
                            }
                        }
                    }
                }
            }

            Heading { text: "Ranking" }
            Repeater {
                objectName: "arenaRanking"
                model: screen.model.rankingCards
                delegate: Rectangle {
                    id: scoreCard
                    required property var modelData
                    objectName: "arenaScoreCard"
                    width: column.width
                    height: cardColumn.implicitHeight + 28
                    radius: 14
                    color: screen.theme.surfaceContainer
                    border.width: modelData.isWinner ? 2 : 1
                    border.color: modelData.isWinner ? modelData.color : screen.theme.outlineVariant
                    Column {
                        id: cardColumn
                        x: 14; y: 14
                        width: parent.width - 28
                        spacing: 10
                        Item {
                            width: parent.width
                            height: Math.max(badge.height, nameColumn.implicitHeight)
                            Rectangle {
                                id: badge
                                width: 32; height: 32; radius: 16
                                color: Qt.rgba(scoreCard.modelData.color.r, scoreCard.modelData.color.g,
                                               scoreCard.modelData.color.b, 0.18)
                                Text {
                                    anchors.centerIn: parent
                                    text: scoreCard.modelData.position
                                    font.family: screen.theme.fontFamily
                                    font.pixelSize: screen.theme.bodyMedium
                                    font.bold: true
                                    color: scoreCard.modelData.color
                                }
                            }
                            Column {
                                id: nameColumn
                                x: badge.width + 10
                                width: parent.width - x - total.width - 8
                                anchors.verticalCenter: parent.verticalCenter
                                Row {
                                    width: parent.width
                                    spacing: 4
                                    Text {
                                        width: Math.min(implicitWidth, parent.width - 48)
                                        text: scoreCard.modelData.name
                                        elide: Text.ElideRight
                                        font.family: screen.theme.fontFamily
                                        font.pixelSize: screen.theme.bodyLarge
                                        font.bold: true
                                        color: screen.theme.onSurface
                                    }
                                    AppIcon {
                                        objectName: "arenaTrophy"
                                        visible: scoreCard.modelData.isWinner
                                        name: "emoji_events"; size: 18; color: AppPalette.materialAmber
                                    }
                                    AppIcon {
                                        objectName: "arenaPickMark"
                                        visible: scoreCard.modelData.isPick
                                        name: "thumb_up"; size: 16; color: screen.theme.primary
                                    }
                                }
                                Small {
                                    width: parent.width
                                    elide: Text.ElideRight
                                    text: scoreCard.modelData.summary
                                }
                            }
                            Text {
                                id: total
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                visible: !scoreCard.modelData.disqualified
                                text: scoreCard.modelData.totalText
                                font.family: screen.theme.fontFamily
                                font.pixelSize: screen.theme.headlineSmall
                                font.bold: true
                                color: scoreCard.modelData.color
                            }
                        }
                        Row {
                            visible: scoreCard.modelData.disqualified
                            spacing: 6
                            AppIcon { name: "do_not_disturb"; size: 18; color: screen.theme.error }
                            Text {
                                text: scoreCard.modelData.reason
                                font.family: screen.theme.fontFamily
                                font.pixelSize: screen.theme.bodyMedium
                                color: screen.theme.error
                            }
                        }
                        Repeater {
                            model: scoreCard.modelData.disqualified ? [] : scoreCard.modelData.components
                            delegate: Column {
                                required property var modelData
                                width: cardColumn.width
                                spacing: 4
                                Item {
                                    width: parent.width
                                    height: componentLabel.implicitHeight
                                    Text {
                                        id: componentLabel
                                        text: modelData.label
                                        font.family: screen.theme.fontFamily
                                        font.pixelSize: screen.theme.bodyMedium
                                        font.weight: Font.DemiBold
                                        color: screen.theme.onSurface
                                    }
                                    Row {
                                        anchors.right: parent.right
                                        spacing: 8
                                        Small { anchors.verticalCenter: parent.verticalCenter; text: modelData.valueLabel }
                                        Text {
                                            text: modelData.pointsText
                                            font.family: screen.theme.fontFamily
                                            font.pixelSize: screen.theme.bodyMedium
                                            font.bold: true
                                            color: scoreCard.modelData.color
                                        }
                                    }
                                }
                                Row {
                                    width: parent.width
                                    spacing: 8
                                    Track {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width - weight.implicitWidth - 8
                                        height: 5
                                        fill: modelData.fill
                                        barColor: scoreCard.modelData.color
                                    }
                                    Small { id: weight; text: modelData.weightText }
                                }
                                Small { width: parent.width; wrapMode: Text.Wrap; text: modelData.description }
                            }
                        }
                        Rectangle {
                            objectName: "arenaSetDefault"
                            visible: scoreCard.modelData.isWinner
                            width: parent.width
                            height: 42
                            radius: 21
                            color: scoreCard.modelData.color
                            Row {
                                anchors.centerIn: parent
                                spacing: 8
                                AppIcon { name: "push_pin"; size: 18; color: "white" }
                                Text {
                                    text: "Set as default model"
                                    font.family: screen.theme.fontFamily
                                    font.pixelSize: screen.theme.bodyMedium
                                    font.bold: true
                                    color: "white"
                                }
                            }
                            HoverHandler { cursorShape: Qt.PointingHandCursor }
                            TapHandler { onTapped: screen.model.setAsDefault(scoreCard.modelData.contestantId) }
                            KeyTap { onActivated: screen.model.setAsDefault(scoreCard.modelData.contestantId) }
                        }
                    }
                }
            }
        }
    }
}
