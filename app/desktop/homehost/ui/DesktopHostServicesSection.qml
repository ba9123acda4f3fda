import QtQuick
import QtQuick.Controls
import Parvel.App

// The health of every shared service, with a re-check.
Column {
    id: section
    property DesktopHostScreenModel model: null
    signal getModelRequested()
    readonly property var rows: model ? model.serviceRows : []
    spacing: 8

    Item {
        width: section.width
        height: Math.max(heading.implicitHeight, refresh.height)
        DesktopHostSectionTitle {
            id: heading
            width: parent.width - 48
            title: "Connected services"
            hint: section.model ? section.model.servicesHint : ""
        }
        BusyIndicator {
            visible: section.model ? section.model.probing : false
            running: visible
            x: parent.width - 32
            width: 24; height: 24
        }
        ToolButton {
            id: refresh
            objectName: "hostRecheck"
            visible: !(section.model ? section.model.probing : false)
            x: parent.width - width
            contentItem: AppIcon { name: "refresh"; size: 18; color: ThemeProvider.theme.onSurfaceVariant }
            ToolTip.visible: hovered
            ToolTip.text: "Re-check services"
            onClicked: if (section.model) section.model.probe()
        }
    }
    GlassSettingsCard {
        width: section.width
        Column {
            width: parent.width
            Text {
                objectName: "hostNoServices"
                visible: section.rows.length === 0
                x: 16
                width: parent.width - 32
                topPadding: 14
                bottomPadding: 14
                text: "No services enabled yet. Turn on a model source below."
                wrapMode: Text.Wrap
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
            }
            Repeater {
                model: section.rows
                delegate: Column {
                    required property var modelData
                    required property int index
                    width: parent ? parent.width : 0
                    Rectangle {
                        visible: index > 0
                        x: 16
                        width: parent.width - 32
                        height: 1
                        color: Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g,
                                       ThemeProvider.theme.outlineVariant.b, 0.5)
                    }
                    DesktopHostServiceRow {
                        width: parent.width
                        entry: modelData
                        onGetModelRequested: section.getModelRequested()
                    }
                }
            }
        }
    }
}
