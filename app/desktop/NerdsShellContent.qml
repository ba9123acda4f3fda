import QtQuick
import Parvel.App

// The diagnostics tab: categories on the left, the selected one's pane on the
// right (usage statistics, the local runtime, the home host's links and the
// services it shares).
Rectangle {
    id: content
    color: ThemeProvider.theme.surface

    NerdsShellModel { id: nerds }
    readonly property alias selectedCategory: nerds.selectedCategory

    Column {
        id: side
        width: 240
        height: parent.height
        topPadding: 20
        spacing: 4
        Text {
            x: 20
            bottomPadding: 12
            text: "Nerds"
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleLarge
            font.weight: Font.Bold
        }
        Repeater {
            model: nerds.categories
            Rectangle {
                required property var modelData
                readonly property bool selected: nerds.selectedCategory === modelData.id
                objectName: "nerdsCategory_" + modelData.id
                x: 12
                width: side.width - 24
                height: 44
                radius: 12
                color: selected ? Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g,
                                          ThemeProvider.theme.primary.b, 0.14)
                                : hover.hovered ? Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                                          ThemeProvider.theme.onSurface.b, 0.05)
                                                : "transparent"
                Row {
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    AppIcon {
                        name: modelData.icon
                        size: 20
                        color: selected ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurfaceVariant
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label
                        color: selected ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurface
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodyMedium
                        font.weight: selected ? Font.DemiBold : Font.Normal
                    }
                }
                HoverHandler { id: hover }
                TapHandler { onTapped: nerds.selectCategory(modelData.id) }
                KeyTap { onActivated: nerds.selectCategory(modelData.id) }
            }
        }
    }
    Rectangle {
        id: divider
        x: side.width
        width: 1
        height: parent.height
        color: Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g,
                       ThemeProvider.theme.outlineVariant.b, 0.5)
    }
    Item {
        id: detail
        x: divider.x + 1
        width: parent.width - x
        height: parent.height

        Loader {
            objectName: "nerdsAnalytics"
            anchors.fill: parent
            active: nerds.selectedCategory === "analytics"
            sourceComponent: AnalyticsScreen { embedded: true }
        }
        NerdsDetailPane {
            objectName: "nerdsRuntime"
            anchors.fill: parent
            visible: nerds.selectedCategory === "runtime"
            heading: "llama-server Runtime"
            rows: nerds.runtimeRows
            buttonText: nerds.runtimeRunning ? "Stop" : "Start"
            buttonIcon: nerds.runtimeRunning ? "stop" : "play_arrow"
            onButtonTapped: nerds.runtimeRunning ? nerds.stopRuntime() : nerds.startRuntime()
        }
        NerdsDetailPane {
            objectName: "nerdsRelay"
            anchors.fill: parent
            visible: nerds.selectedCategory === "relay"
            heading: "Desktop Host & Relay"
            rows: nerds.relayRows
        }
        NerdsDetailPane {
            objectName: "nerdsServices"
            anchors.fill: parent
            visible: nerds.selectedCategory === "services"
            heading: "Local Services"
            rows: nerds.serviceRows
            emptyText: "No services configured."
            headerActionText: "Refresh"
            headerActionIcon: "refresh"
            onHeaderAction: nerds.refreshServices()
        }
    }
}
