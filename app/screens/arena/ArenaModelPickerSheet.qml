import QtQuick
import QtQuick.Controls
import Parvel.App

// "Where does it run?" then "Pick a model": a sheet over the arena set-up.
Popup {
    id: sheet
    objectName: "arenaModelPickerSheet"
    property ArenaModelPicker picker: null
    readonly property var theme: ThemeProvider.theme
    function openPicker() {
        if (!picker) return
        picker.start()
        open()
    }
    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(520, (parent ? parent.width : 520) - 24)
    height: (parent ? parent.height : 700) * 0.72
    x: ((parent ? parent.width : width) - width) / 2
    y: (parent ? parent.height : height) - height
    padding: 0
    background: Rectangle {
        radius: 20
        color: sheet.theme.surfaceContainerHigh
        border.width: 1
        border.color: sheet.theme.outlineVariant
    }
    contentItem: Item {
        Item {
            id: head
            width: parent.width
            height: 64
            PersonaIconButton {
                id: backButton
                objectName: "arenaPickerBack"
                visible: sheet.picker && sheet.picker.step === 2
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                icon: "arrow_back"
                tooltip: "Back"
                onClicked: sheet.picker.back()
            }
            Column {
                x: backButton.visible ? backButton.x + backButton.width + 6 : 18
                width: parent.width - x - 56
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    width: parent.width
                    text: sheet.picker && sheet.picker.step === 2 ? "2 · Pick a model" : "1 · Where does it run?"
                    elide: Text.ElideRight
                    font.family: sheet.theme.fontFamily
                    font.pixelSize: sheet.theme.titleMedium
                    font.bold: true
                    color: sheet.theme.onSurface
                }
                Text {
                    visible: text.length > 0
                    width: parent.width
                    text: sheet.picker ? sheet.picker.chosenLabel : ""
                    elide: Text.ElideRight
                    font.family: sheet.theme.fontFamily
                    font.pixelSize: sheet.theme.bodySmall
                    color: sheet.theme.primary
                }
            }
            PersonaIconButton {
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                icon: "close"
                onClicked: sheet.close()
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: sheet.theme.outlineVariant
            }
        }
        ListView {
            id: places
            objectName: "arenaPickerPlaces"
            visible: sheet.picker && sheet.picker.step === 1
            anchors.top: head.bottom
            anchors.bottom: parent.bottom
            anchors.margins: 12
            width: parent.width - 24
            x: 12
            spacing: 6
            clip: true
            model: sheet.picker ? sheet.picker.providerRows : []
            delegate: Rectangle {
                required property var modelData
                required property int index
                width: places.width
                height: 60
                radius: 12
                color: placeHover.hovered && modelData.enabled
                       ? Qt.rgba(sheet.theme.onSurface.r, sheet.theme.onSurface.g, sheet.theme.onSurface.b, 0.06)
                       : "transparent"
                opacity: modelData.enabled ? 1 : 0.55
                Rectangle {
                    id: placeIcon
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40; height: 40; radius: 20
                    color: Qt.rgba(sheet.theme.primary.r, sheet.theme.primary.g, sheet.theme.primary.b, 0.14)
                    AppIcon { anchors.centerIn: parent; name: modelData.icon; size: 20; color: sheet.theme.primary }
                }
                Column {
                    x: placeIcon.x + placeIcon.width + 12
                    width: parent.width - x - 40
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        width: parent.width
                        text: modelData.label
                        elide: Text.ElideRight
                        font.family: sheet.theme.fontFamily
                        font.pixelSize: sheet.theme.bodyLarge
                        font.bold: true
                        color: sheet.theme.onSurface
                    }
                    Text {
                        width: parent.width
                        text: modelData.subtitle
                        elide: Text.ElideRight
                        font.family: sheet.theme.fontFamily
                        font.pixelSize: sheet.theme.bodySmall
                        color: sheet.theme.onSurfaceVariant
                    }
                }
                AppIcon {
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    name: modelData.enabled ? "chevron_right" : "block"
                    size: 20
                    color: sheet.theme.onSurfaceVariant
                }
                HoverHandler { id: placeHover; cursorShape: modelData.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }
                TapHandler { enabled: modelData.enabled; onTapped: sheet.picker.chooseOption(index) }
                KeyTap { enabled: modelData.enabled; onActivated: sheet.picker.chooseOption(index) }
            }
        }
        Item {
            visible: sheet.picker && sheet.picker.step === 2
            anchors.top: head.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            BusyIndicator {
                anchors.centerIn: parent
                visible: sheet.picker !== null && sheet.picker.loading
                running: visible
            }
            Text {
                anchors.centerIn: parent
                visible: sheet.picker !== null && !sheet.picker.loading && models.count === 0
                text: "No models here yet."
                font.family: sheet.theme.fontFamily
                font.pixelSize: sheet.theme.bodyMedium
                color: sheet.theme.onSurfaceVariant
            }
            ListView {
                id: models
                objectName: "arenaPickerModels"
                anchors.fill: parent
                anchors.margins: 12
                clip: true
                model: sheet.picker ? sheet.picker.modelRows : []
                delegate: Item {
                    required property var modelData
                    required property int index
                    width: models.width
                    height: 56
                    Rectangle {
                        visible: index > 0
                        width: parent.width
                        height: 1
                        color: sheet.theme.outlineVariant
                        opacity: 0.6
                    }
                    AppIcon {
                        id: rowIcon
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        name: sheet.picker ? sheet.picker.chosenIcon : ""
                        size: 20
                        color: sheet.theme.primary
                    }
                    Column {
                        x: rowIcon.x + rowIcon.width + 12
                        width: parent.width - x - 8
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            width: parent.width
                            text: modelData.title
                            elide: Text.ElideRight
                            font.family: sheet.theme.fontFamily
                            font.pixelSize: sheet.theme.bodyMedium
                            font.bold: true
                            color: sheet.theme.onSurface
                        }
                        Text {
                            width: parent.width
                            text: modelData.subtitle
                            elide: Text.ElideRight
                            font.family: sheet.theme.fontFamily
                            font.pixelSize: sheet.theme.bodySmall
                            color: sheet.theme.onSurfaceVariant
                        }
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: if (sheet.picker.pick(index)) sheet.close() }
                    KeyTap { onActivated: if (sheet.picker.pick(index)) sheet.close() }
                }
            }
        }
    }
}
