import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// One contestant of a race: who it is, its status, five live figures and the
// answer, with the pick button once the race is over.
Rectangle {
    id: card
    required property string contestantId
    required property string displayName
    required property string providerLabel
    required property string providerKind
    required property var detailChips
    required property color contestantColor
    required property string status
    required property string answer
    required property string reasoning
    required property string errorText
    required property string tps
    required property string ttft
    required property string load
    required property string tokens
    required property string fit
    required property string promptProgress
    required property bool isWinner
    required property bool isPick
    property bool finished: false
    signal picked(string id)
    readonly property var theme: ThemeProvider.theme
    readonly property color tint: Qt.rgba(contestantColor.r, contestantColor.g, contestantColor.b, 0.14)

    function kindIcon(kind) {
        switch (kind) {
        case "onDeviceGguf":
        case "onDeviceMlx": return "computer"
        case "ollama": return "terminal"
        case "omlx": return "memory"
        case "jan": return "bolt"
        case "unsloth": return "science"
        case "cloud": return "cloud_queue"
        default: return "dns"
        }
    }
    // [value, icon, colour] of the fit cell.
    readonly property var fitCell: fit === "runs" ? ["Good", "check_circle", AppPalette.success]
                                 : fit === "tight" ? ["Tight", "warning", AppPalette.materialOrange]
                                 : fit === "blocked" ? ["Over", "block", theme.error]
                                 : [fit === "server" ? "Server" : "—", "memory", contestantColor]

    color: "transparent"
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 12
            clip: true
            color: card.theme.surfaceContainer
            border.width: card.isWinner ? 2 : 1
            border.color: card.isWinner ? card.contestantColor : card.theme.outlineVariant
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 1
                spacing: 0
                // ---- Header, tinted with the contestant's colour ----
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: headerColumn.implicitHeight + 24
                    color: card.tint
                    radius: 11
                    ColumnLayout {
                        id: headerColumn
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 8
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 10
                            Rectangle {
                                implicitWidth: 36
                                implicitHeight: 36
                                radius: 18
                                color: Qt.rgba(card.contestantColor.r, card.contestantColor.g, card.contestantColor.b, 0.25)
                                AppIcon {
                                    anchors.centerIn: parent
                                    name: card.kindIcon(card.providerKind)
                                    size: 20
                                    color: card.contestantColor
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                RowLayout {
                                    id: nameRow
                                    Layout.fillWidth: true
                                    spacing: 4
                                    Text {
                                        objectName: "arenaCardName"
                                        // As wide as the name (rounded up: a width a fraction short
                                        // elides it), up to what the trophy leaves.
                                        Layout.fillWidth: true
                                        Layout.maximumWidth: Math.ceil(implicitWidth)
                                        text: card.displayName
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        font.family: card.theme.fontFamily
                                        font.bold: true
                                        font.pixelSize: card.theme.bodyLarge
                                        color: card.theme.onSurface
                                    }
                                    AppIcon {
                                        objectName: "arenaTrophy"
                                        visible: card.isWinner
                                        name: "emoji_events"
                                        size: 18
                                        color: card.contestantColor
                                    }
                                    Item { Layout.fillWidth: true }
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: card.providerLabel
                                    elide: Text.ElideRight
                                    font.family: card.theme.fontFamily
                                    font.pixelSize: card.theme.bodySmall
                                    color: card.theme.onSurfaceVariant
                                }
                            }
                            // Status chip.
                            Item {
                                objectName: "arenaStatus"
                                implicitWidth: Math.max(statusText.visible ? statusText.implicitWidth : 0,
                                                        statusIcon.visible ? statusIcon.width : 0,
                                                        spinnerColumn.visible ? spinnerColumn.implicitWidth : 0)
                                implicitHeight: Math.max(statusText.visible ? statusText.implicitHeight : 0,
                                                         statusIcon.visible ? statusIcon.height : 0,
                                                         spinnerColumn.visible ? spinnerColumn.implicitHeight : 0)
                                Text {
                                    id: statusText
                                    anchors.centerIn: parent
                                    visible: card.status === "pending"
                                    text: "Queued"
                                    font.family: card.theme.fontFamily
                                    font.pixelSize: card.theme.labelSmall
                                    color: card.theme.onSurfaceVariant
                                }
                                Column {
                                    id: spinnerColumn
                                    anchors.centerIn: parent
                                    visible: card.status === "streaming"
                                    spacing: 2
                                    BusyIndicator {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        width: 16
                                        height: 16
                                        padding: 0
                                        running: spinnerColumn.visible
                                    }
                                    Text {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        visible: card.promptProgress.length > 0
                                        text: card.promptProgress
                                        font.family: card.theme.fontFamily
                                        font.pixelSize: card.theme.labelSmall
                                        color: card.theme.onSurfaceVariant
                                    }
                                }
                                AppIcon {
                                    id: statusIcon
                                    anchors.centerIn: parent
                                    visible: card.status === "done" || card.status === "error" || card.status === "cancelled"
                                    size: 20
                                    name: card.status === "done" ? "check_circle" : card.status === "error" ? "error" : "block"
                                    color: card.status === "done" ? card.theme.primary
                                           : card.status === "error" ? card.theme.error : card.theme.outline
                                }
                            }
                        }
                        Flow {
                            Layout.fillWidth: true
                            visible: card.detailChips.length > 0
                            spacing: 6
                            Repeater {
                                model: card.detailChips
                                delegate: Rectangle {
                                    required property string modelData
                                    implicitWidth: chipText.implicitWidth + 14
                                    implicitHeight: chipText.implicitHeight + 6
                                    radius: height / 2
                                    color: Qt.rgba(card.contestantColor.r, card.contestantColor.g, card.contestantColor.b, 0.18)
                                    Text {
                                        id: chipText
                                        anchors.centerIn: parent
                                        text: modelData
                                        font.family: card.theme.fontFamily
                                        font.pixelSize: card.theme.labelSmall
                                        color: card.theme.onSurface
                                    }
                                }
                            }
                        }
                    }
                }
                // ---- Figures: five equal cells, each value over its own label ----
                Row {
                    id: strip
                    objectName: "arenaFigures"
                    Layout.fillWidth: true
                    Layout.topMargin: 10
                    Layout.bottomMargin: 10
                    readonly property real cellWidth: width / 5
                    // The cells stay while their figures change: a new array
                    // as the model would make all five anew on every tick.
                    readonly property var figures: [["Speed", card.tps, "speed", card.contestantColor],
                                                    ["First token", card.ttft, "timer", card.contestantColor],
                                                    ["Load", card.load, "hourglass_empty", card.contestantColor],
                                                    ["Tokens", card.tokens, "tag", card.contestantColor],
                                                    ["Fit", card.fitCell[0], card.fitCell[1], card.fitCell[2]]]
                    Repeater {
                        model: 5
                        delegate: Column {
                            required property int index
                            readonly property var figure: strip.figures[index]
                            objectName: "arenaFigure"
                            width: strip.cellWidth
                            spacing: 2
                            AppIcon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                name: figure[2]
                                size: 18
                                color: figure[3]
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: figure[1]
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: card.theme.fontFamily
                                font.bold: true
                                font.pixelSize: card.theme.bodyMedium
                                color: figure[0] === "Fit" && card.fit !== "server" && card.fit !== "none" ? figure[3] : card.theme.onSurface
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: figure[0]
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: card.theme.fontFamily
                                font.pixelSize: card.theme.labelSmall
                                color: card.theme.onSurfaceVariant
                            }
                        }
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: card.theme.outlineVariant
                }
                // ---- Body ----
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.margins: 12
                    Column {
                        anchors.centerIn: parent
                        width: parent.width
                        visible: card.status === "error"
                        spacing: 6
                        AppIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: "error"
                            size: 28
                            color: card.theme.error
                        }
                        Text {
                            objectName: "arenaFailure"
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            text: card.errorText.length > 0 ? card.errorText : "Failed to respond"
                            font.family: card.theme.fontFamily
                            font.pixelSize: card.theme.bodyMedium
                            color: card.theme.error
                        }
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: card.status === "streaming" && card.answer.length === 0 && card.reasoning.length === 0
                        text: "Thinking…"
                        font.family: card.theme.fontFamily
                        font.pixelSize: card.theme.bodyMedium
                        color: card.theme.onSurfaceVariant
                    }
                    Flickable {
                        anchors.fill: parent
                        visible: card.status !== "error" && (card.answer.length > 0 || card.reasoning.length > 0)
                        clip: true
                        contentHeight: bodyColumn.height
                        Column {
                            id: bodyColumn
                            width: parent.width
                            spacing: 8
                            Column {
                                objectName: "arenaReasoning"
                                visible: card.reasoning.length > 0
                                width: parent.width
                                spacing: 4
                                property bool open: false
                                AbstractButton {
                                    id: reasoningHead
                                    width: parent.width
                                    implicitHeight: 28
                                    onClicked: parent.open = !parent.open
                                    contentItem: Row {
                                        spacing: 6
                                        AppIcon { name: "psychology"; size: 18; color: card.theme.outline; anchors.verticalCenter: parent.verticalCenter }
                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: "Reasoning"
                                            font.family: card.theme.fontFamily
                                            font.pixelSize: card.theme.bodySmall
                                            color: card.theme.outline
                                        }
                                        AppIcon {
                                            name: reasoningHead.parent.open ? "expand_less" : "expand_more"
                                            size: 18
                                            color: card.theme.outline
                                            anchors.verticalCenter: parent.verticalCenter
                                        }
                                    }
                                }
                                Text {
                                    visible: parent.open
                                    width: parent.width
                                    wrapMode: Text.Wrap
                                    textFormat: Text.PlainText
                                    text: visible ? card.reasoning : ""
                                    font.family: card.theme.fontFamily
                                    font.pixelSize: card.theme.bodySmall
                                    color: card.theme.outline
                                }
                            }
                            // The chat's own answer renderer: a growing answer costs only
                            // its newest block per frame, so four streams keep the screen smooth.
                            MessageContent {
                                visible: card.answer.length > 0
                                width: parent.width
                                text: card.answer
                                role: "assistant"
                                isStreaming: card.status === "streaming"
                                fullWidth: true
                                textColor: card.theme.onSurface
                                fontSize: card.theme.bodyMedium
                                fontFamily: card.theme.fontFamily
                            }
                            Text {
                                visible: card.answer.length === 0 && card.status === "streaming"
                                text: "…"
                                font.family: card.theme.fontFamily
                                font.pixelSize: card.theme.bodyMedium
                                color: card.theme.onSurfaceVariant
                            }
                        }
                    }
                }
            }
        }
        // ---- Pick bar ----
        Button {
            objectName: "arenaPick"
            visible: card.finished
            Layout.fillWidth: true
            text: card.isPick ? "Your best answer" : "Mark as best answer"
            highlighted: card.isPick
            palette.button: card.isPick ? card.contestantColor : card.theme.surfaceContainer
            onClicked: card.picked(card.contestantId)
            contentItem: Item {
                implicitHeight: pickRow.implicitHeight
                implicitWidth: pickRow.implicitWidth
                Row {
                id: pickRow
                spacing: 8
                anchors.centerIn: parent
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: card.isPick ? "thumb_up" : "thumb_up_off_alt"
                    size: 18
                    color: card.isPick ? "white" : card.contestantColor
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.isPick ? "Your best answer" : "Mark as best answer"
                    font.family: card.theme.fontFamily
                    font.pixelSize: card.theme.bodyMedium
                    color: card.isPick ? "white" : card.contestantColor
                }
                }
            }
        }
    }
}
