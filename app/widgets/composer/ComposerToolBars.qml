import QtQuick
import QtQuick.Controls
import Parvel.App

// The composer's tool bar: compact (the meter and one icon per tool) or
// expanded (the meter with its token numbers and, below, the chip row).
Column {
    id: bars
    property ComposerModel state: null
    property bool expanded: state ? state.barsExpanded : false
    property bool includeMcpBar: true
    spacing: 4

    readonly property color meterColor: !state ? ThemeProvider.theme.onSurface
        : state.contextBand === 2 ? ThemeProvider.theme.error
        : state.contextBand === 1 ? ThemeProvider.theme.primary
        : Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b,
                  ThemeProvider.theme.dark ? 0.92 : 0.70)
    readonly property color offColor: Qt.rgba(ThemeProvider.theme.onSurfaceVariant.r,
                                              ThemeProvider.theme.onSurfaceVariant.g,
                                              ThemeProvider.theme.onSurfaceVariant.b, 0.42)

    component MeterBar: Rectangle {
        property color barColor: bars.meterColor
        height: 4
        radius: 2
        color: Qt.rgba(ThemeProvider.theme.outline.r, ThemeProvider.theme.outline.g, ThemeProvider.theme.outline.b, 0.2)
        Rectangle {
            width: parent.width * Math.max(0, Math.min(1, bars.state ? bars.state.contextFraction : 0))
            height: parent.height
            radius: 2
            color: parent.barColor
        }
    }
    component CompactControl: Item {
        id: control
        property bool small: true
        readonly property bool usable: bars.state !== null && !bars.state.generating
        implicitWidth: controlRow.implicitWidth
        width: visible ? implicitWidth : 0
        height: 18
        visible: bars.state !== null && bars.state.showCompact
        Row {
            id: controlRow
            spacing: 4
            anchors.verticalCenter: parent.verticalCenter
            AppIcon {
                name: "compress"
                size: control.small ? 14 : 16
                color: control.usable ? ThemeProvider.theme.primary : bars.offColor
            }
            Text {
                text: bars.state && bars.state.compacting ? (AppLocalizations.texts.compactingChat ?? "Compacting…")
                                                          : (AppLocalizations.texts.compactChat ?? "Compact")
                font.pixelSize: control.small ? ThemeProvider.theme.labelSmall : ThemeProvider.theme.bodySmall
                color: control.usable ? ThemeProvider.theme.primary : bars.offColor
            }
        }
        ToolTipArea {
            text: AppLocalizations.texts.compactChatHint
                  ?? "Summarize older messages so you can keep chatting in this context window."
        }
        TapHandler { enabled: control.usable; onTapped: bars.state.compact() }
        KeyTap { enabled: control.usable; onActivated: bars.state.compact() }
    }

    // Compact form.
    Row {
        visible: !bars.expanded
        width: bars.width
        height: 24
        spacing: 8
        Row {
            id: compactMeter
            spacing: 6
            width: parent.width - compactIcons.width - 32
            anchors.verticalCenter: parent.verticalCenter
            AppIcon { name: "memory"; size: 14; color: bars.meterColor; anchors.verticalCenter: parent.verticalCenter }
            Text {
                id: compactPercent
                text: bars.state ? bars.state.contextPercent : ""
                font.pixelSize: ThemeProvider.theme.labelSmall
                color: bars.meterColor
                anchors.verticalCenter: parent.verticalCenter
            }
            MeterBar {
                width: Math.max(20, compactMeter.width - compactPercent.width - compactControl.width - 40)
                anchors.verticalCenter: parent.verticalCenter
            }
            CompactControl { id: compactControl; anchors.verticalCenter: parent.verticalCenter }
            TapHandler { onTapped: bars.state.toggleBarsExpanded() }
        }
        Row {
            id: compactIcons
            spacing: 10
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: bars.state ? bars.state.collapsedIcons : []
                AppIcon {
                    required property var modelData
                    name: modelData.icon
                    size: 16
                    color: modelData.active ? ThemeProvider.theme.onSurface : bars.offColor
                    ToolTipArea { text: parent.modelData.tooltip }
                    TapHandler { enabled: parent.modelData.enabled; onTapped: bars.state.toggleTool(parent.modelData.id) }
                    KeyTap { enabled: parent.modelData.enabled; onActivated: bars.state.toggleTool(parent.modelData.id) }
                }
            }
        }
        AppIcon {
            name: "expand_less"
            size: 16
            color: ThemeProvider.theme.onSurfaceVariant
            anchors.verticalCenter: parent.verticalCenter
            TapHandler { onTapped: bars.state.toggleBarsExpanded() }
            KeyTap { onActivated: bars.state.toggleBarsExpanded() }
        }
    }

    // Expanded form: the meter line.
    Row {
        visible: bars.expanded
        width: bars.width
        height: 24
        spacing: 8
        AppIcon { name: "memory"; size: 14; color: bars.meterColor; anchors.verticalCenter: parent.verticalCenter }
        Text {
            id: contextLine
            text: bars.state ? bars.state.contextLine : ""
            elide: Text.ElideRight
            width: Math.min(implicitWidth, bars.width * 0.45)
            font.pixelSize: ThemeProvider.theme.labelSmall
            color: bars.meterColor
            anchors.verticalCenter: parent.verticalCenter
        }
        AppIcon {
            visible: bars.state !== null && bars.state.contextLoadedKnown
            name: "check_circle"
            size: 12
            color: ThemeProvider.theme.secondary
            anchors.verticalCenter: parent.verticalCenter
        }
        MeterBar {
            width: Math.max(20, bars.width - contextLine.width - expandedPercent.width - regularControl.width - 110)
            barColor: bars.state && bars.state.contextBand === 2 ? ThemeProvider.theme.error
                    : bars.state && bars.state.contextBand === 1 ? ThemeProvider.theme.primary
                    : Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g, ThemeProvider.theme.primary.b, 0.6)
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: expandedPercent
            text: bars.state ? bars.state.contextPercent : ""
            font.pixelSize: ThemeProvider.theme.labelSmall
            color: bars.meterColor
            anchors.verticalCenter: parent.verticalCenter
        }
        CompactControl { id: regularControl; small: false; anchors.verticalCenter: parent.verticalCenter }
        AppIcon {
            name: "expand_more"
            size: 16
            color: ThemeProvider.theme.onSurfaceVariant
            anchors.verticalCenter: parent.verticalCenter
            TapHandler { onTapped: bars.state.toggleBarsExpanded() }
            KeyTap { onActivated: bars.state.toggleBarsExpanded() }
        }
    }

    // Expanded form: the chip row.
    Row {
        visible: bars.expanded && bars.includeMcpBar && bars.state !== null && bars.state.hasMcpTools
        width: bars.width
        height: 32
        spacing: 8
        AppIcon { name: "dns"; size: 14; color: ThemeProvider.theme.primary; anchors.verticalCenter: parent.verticalCenter }
        Text {
            text: AppLocalizations.texts.mcpLabel ?? "MCP:"
            font.pixelSize: ThemeProvider.theme.labelSmall
            color: ThemeProvider.theme.onSurfaceVariant
            anchors.verticalCenter: parent.verticalCenter
        }
        ListView {
            width: parent.width - 60
            height: 30
            orientation: ListView.Horizontal
            spacing: 6
            clip: true
            model: bars.state ? bars.state.fullMcpBar : []
            delegate: ComposerChip {
                required property var modelData
                icon: modelData.icon
                label: modelData.label
                active: modelData.active
                enabledChip: modelData.enabled
                tooltip: modelData.tooltip
                onTapped: bars.state.toggleTool(modelData.id)
            }
        }
    }
}
