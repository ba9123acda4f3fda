import QtQuick
import QtQuick.Controls
import Parvel.App

// One suggested on-device model: label chip, size or progress, name, blurb and
// a note; while it downloads a progress bar and a stop button.
Rectangle {
    id: card
    property var entry: ({})
    property WizardTone tone: WizardTone {}
    signal activated()
    signal stopRequested()
    readonly property bool downloading: entry.downloading === true
    readonly property bool highlighted: entry.highlighted === true
    readonly property color statusColor: entry.ready === true ? tone.green
                                       : entry.failed === true ? ThemeProvider.theme.error
                                       : downloading ? tone.text : tone.muted

    implicitHeight: column.implicitHeight + 24
    radius: 16
    color: highlighted ? tone.strongFill : tone.fill
    border.width: highlighted ? 1.5 : 1
    border.color: highlighted ? Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.6) : tone.border

    // First, so Tab reaches the card before its stop button; drawn over the card.
    KeyTap { z: 1; radius: card.radius; onActivated: card.activated() }
    Column {
        id: column
        x: 14
        y: 12
        width: parent.width - 28
        spacing: 6
        Item {
            width: parent.width
            height: Math.max(labelChip.height, statusText.implicitHeight, stopButton.visible ? 24 : 0)
            Rectangle {
                id: labelChip
                visible: !card.downloading && (card.entry.label ?? "").length > 0
                width: chipText.implicitWidth + 14
                height: chipText.implicitHeight + 6
                radius: height / 2
                color: card.tone.strongFill
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    id: chipText
                    anchors.centerIn: parent
                    text: card.entry.label ?? ""
                    color: card.tone.text
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.labelSmall
                    font.weight: Font.Bold
                }
            }
            Text {
                visible: card.downloading
                anchors.left: parent.left
                anchors.right: statusText.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: card.entry.name ?? ""
                elide: Text.ElideRight
                color: card.tone.text
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                font.weight: Font.DemiBold
            }
            Text {
                id: statusText
                anchors.right: stopButton.visible ? stopButton.left : parent.right
                anchors.rightMargin: stopButton.visible ? 6 : 0
                anchors.verticalCenter: parent.verticalCenter
                text: card.entry.status ?? ""
                color: card.statusColor
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                font.weight: Font.DemiBold
            }
            AppIcon {
                id: stopButton
                visible: card.downloading
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "stop_circle"
                size: 22
                color: card.tone.muted
                ToolTip.visible: stopHover.hovered
                ToolTip.text: AppLocalizations.texts.cancel ?? ""
                HoverHandler { id: stopHover; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: card.stopRequested() }
                KeyTap { radius: 11; onActivated: card.stopRequested() }
            }
        }
        ProgressBar {
            id: bar
            visible: card.downloading
            width: parent.width
            height: 4
            from: 0
            to: 1
            value: card.entry.progress ?? 0
            indeterminate: (card.entry.progress ?? 0) <= 0
            background: Rectangle { radius: 2; color: card.tone.border }
            contentItem: Item {
                clip: true
                Rectangle {
                    width: bar.indeterminate ? parent.width * 0.3 : bar.visualPosition * parent.width
                    height: parent.height
                    radius: 2
                    color: ThemeProvider.theme.primary
                    XAnimator on x {
                        running: bar.indeterminate && bar.visible && MotionGate.allowed
                                 && bar.Window.visibility !== Window.Minimized && bar.Window.visibility !== Window.Hidden
                        from: -bar.width * 0.3
                        to: bar.width
                        duration: 1200
                        loops: Animation.Infinite
                    }
                }
            }
        }
        Text {
            visible: !card.downloading
            width: parent.width
            text: card.entry.name ?? ""
            wrapMode: Text.Wrap
            color: card.tone.text
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium + 1
            font.weight: Font.DemiBold
        }
        Text {
            visible: !card.downloading && (card.entry.blurb ?? "").length > 0
            width: parent.width
            text: card.entry.blurb ?? ""
            wrapMode: Text.Wrap
            color: card.tone.muted
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
        }
        Text {
            visible: (card.entry.note ?? "").length > 0
            width: parent.width
            text: card.entry.note ?? ""
            wrapMode: Text.Wrap
            color: card.entry.failed === true ? ThemeProvider.theme.error : card.tone.muted
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.labelSmall
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: card.activated() }
    KeyTap { onActivated: card.activated() }
}
