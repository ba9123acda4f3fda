import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Parvel.App

// The floating download pill laid over a screen: the download that matters
// most, its ring and a calm status label; a tap opens its live details. Takes
// no space while nothing downloads. Rules live in GlobalDownloadFABModel.
Item {
    id: fab
    property QtObject settingsProvider: null
    // Distance from the top of the host (e.g. the chat header's height); < 0: none.
    property real anchorY: -1
    readonly property alias viewModel: fabState
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    height: fabState.active ? 48 : 0
    visible: fabState.active

    GlobalDownloadFABModel {
        id: fabState
        settingsProvider: fab.settingsProvider
        services: AppBootstrap.screenServices
    }

    // The pill is made while something downloads; most screens show none.
    readonly property real pillY: fab.anchorY >= 0 ? fab.anchorY - 14.4 : 8
    Loader {
        anchors.fill: parent
        active: fabState.active
        sourceComponent: Component {
            Item {
                Rectangle {
                    id: pill
                    objectName: "downloadPill"
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: fab.pillY
                    width: Math.min(row.implicitWidth + 24, fab.width - 32)
                    height: 48
                    radius: height / 2
                    color: ThemeProvider.theme.surfaceContainerHigh
                    border.color: ThemeProvider.theme.outlineVariant

                    TapHandler { onTapped: { fabState.openDetail(); details.open() } }
                    KeyTap { onActivated: { fabState.openDetail(); details.open() } }

                    RowLayout {
                        id: row
                        anchors.centerIn: parent
                        spacing: 10
                        Item {
                            implicitWidth: 22
                            implicitHeight: 22
                            BusyIndicator {
                                anchors.fill: parent
                                visible: fabState.active && fabState.progress < 0
                                running: visible
                            }
                            Shape {
                                anchors.fill: parent
                                visible: fabState.progress >= 0
                                ShapePath {
                                    strokeColor: ThemeProvider.theme.primary
                                    strokeWidth: 3
                                    fillColor: "transparent"
                                    capStyle: ShapePath.RoundCap
                                    PathAngleArc {
                                        centerX: 11; centerY: 11; radiusX: 9; radiusY: 9
                                        startAngle: -90
                                        sweepAngle: 360 * Math.max(0, fabState.progress)
                                    }
                                }
                            }
                            AppIcon {
                                anchors.centerIn: parent
                                name: "download"
                                size: 11
                                color: ThemeProvider.theme.primary
                            }
                        }
                        ColumnLayout {
                            spacing: 0
                            Layout.minimumWidth: 120
                            Layout.maximumWidth: 220
                            Text {
                                Layout.fillWidth: true
                                text: fabState.title
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.bold: true
                                font.family: ThemeProvider.theme.fontFamily
                                font.pixelSize: ThemeProvider.theme.bodyMedium
                                color: ThemeProvider.theme.onSurface
                            }
                            Text {
                                Layout.fillWidth: true
                                text: fabState.statusLabel
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: ThemeProvider.theme.bodySmall
                                color: ThemeProvider.theme.onSurfaceVariant
                            }
                        }
                        ToolButton {
                            objectName: "downloadPillCancel"
                            visible: fabState.showCancel
                            text: "✕"
                            ToolTip.visible: hovered
                            ToolTip.text: AppLocalizations.current.text("cancel")
                            onClicked: fabState.cancelLmStudio()
                        }
                    }
                }
            }
        }
    }

    // Made when first opened: the button is on every screen, its details rarely.
    // By file, when first asked for.
    FileLoader {
        id: details
        active: false
        file: "screens/models/GlobalDownloadDetails.qml"
        initial: () => ({ parent: Overlay.overlay, viewModel: fabState })
        function open() { made().open() }
    }

    // The result of a cancel goes to the app's toast: the pill, and this item
    // with it, is gone once the download has stopped.
    Connections {
        target: fabState
        function onNotice(text, success) {
            GlassToast.show(success ? "check" : "error", text,
                            success ? AppPalette.successStrong : ThemeProvider.theme.error)
        }
    }
}
