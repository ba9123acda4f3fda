import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The details of one model as a bottom sheet: it opens at 55 % of the window
// height and its handle drags it between 35 % and 90 %. It offers no actions;
// dragging away or tapping outside closes it. Open with show(item), `item`
// being one map of ModelBrowserModel.rowMap.
Popup {
    id: sheet
    property var item: ({})
    property real fraction: 0.55
    readonly property real hostHeight: parent ? parent.height : 600
    readonly property var theme: ThemeProvider.theme

    function show(model) {
        sheet.item = model
        sheet.fraction = 0.55
        sheet.open()
    }

    modal: true
    dim: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(720, parent ? parent.width : 720)
    height: Math.round(hostHeight * fraction)
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: hostHeight - height
    background: Rectangle {
        radius: 24
        color: sheet.theme.surface
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }
    }

    Item {
        id: handle
        width: parent.width
        height: 28
        Rectangle {
            anchors.centerIn: parent
            width: 36
            height: 4
            radius: 2
            color: sheet.theme.outlineVariant
        }
        DragHandler {
            id: drag
            target: null
            yAxis.enabled: true
            xAxis.enabled: false
            property real startFraction: 0.55
            onActiveChanged: {
                if (active) {
                    startFraction = sheet.fraction
                } else if (sheet.fraction <= 0.36) {
                    sheet.close()
                }
            }
            onTranslationChanged: if (active)
                sheet.fraction = Math.max(0.35, Math.min(0.9, startFraction - translation.y / sheet.hostHeight))
        }
    }

    Flickable {
        anchors.fill: parent
        anchors.topMargin: handle.height
        contentHeight: column.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            x: 20
            width: parent.width - 40
            spacing: 6
            Text {
                Layout.fillWidth: true
                text: sheet.item.title ?? ""
                wrapMode: Text.Wrap
                font.pixelSize: sheet.theme.titleLarge
                font.weight: Font.ExtraBold
                color: sheet.theme.onSurface
            }
            Text {
                Layout.fillWidth: true
                text: sheet.item.id ?? ""
                wrapMode: Text.WrapAnywhere
                font.family: "monospace"
                font.pixelSize: sheet.theme.bodySmall
                color: sheet.theme.onSurfaceVariant
            }
            Text {
                font: ThemeProvider.theme.font
                Layout.fillWidth: true
                visible: text !== ""
                text: sheet.item.statusText ?? ""
                wrapMode: Text.Wrap
                color: sheet.theme.onSurfaceVariant
            }
            Item { implicitHeight: 8 }
            Text {
                font: ThemeProvider.theme.font
                Layout.fillWidth: true
                visible: (sheet.item.details ?? []).length === 0
                text: AppLocalizations.texts.modelDetailsEmpty ?? ""
                wrapMode: Text.Wrap
                color: sheet.theme.onSurfaceVariant
            }
            Repeater {
                model: sheet.item.details ?? []
                delegate: RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.bottomMargin: 6
                    spacing: 8
                    Text {
                        Layout.preferredWidth: 120
                        Layout.alignment: Qt.AlignTop
                        text: modelData.label
                        wrapMode: Text.Wrap
                        font.pixelSize: sheet.theme.bodySmall
                        font.weight: Font.DemiBold
                        color: sheet.theme.onSurfaceVariant
                    }
                    Text {
                        Layout.fillWidth: true
                        text: modelData.value
                        wrapMode: Text.Wrap
                        font.weight: Font.Medium
                        font.family: sheet.theme.fontFamily
                        font.pixelSize: sheet.theme.bodyMedium
                        color: sheet.theme.onSurface
                    }
                }
            }
        }
    }
}
