import QtQuick
import QtQuick.Controls
import Parvel.App

// The Colors tab: name, description and author, the dark switch, seven
// colour rows and the background gradient.
Flickable {
    id: tab
    // The screen passes its editor; alone (as in tests) the tab shows a new theme.
    property ThemeEditorModel editor: ThemeEditorModel {}
    signal pickColor(string key, color initial, bool showAlpha)
    signal pickGradientColor(int index, color initial)
    contentHeight: column.implicitHeight + 40
    clip: true

    // A label above an outlined field, so the label stays once text is typed.
    component Field: Column {
        id: fieldBox
        property string label: ""
        property alias text: input.text
        property alias input: input
        signal edited(string text)
        width: column.width
        spacing: 4
        Text {
            text: fieldBox.label
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.labelMedium
            color: ThemeProvider.theme.onSurfaceVariant
        }
        TextField {
            id: input
            width: parent.width
            leftPadding: 12
            rightPadding: 12
            topPadding: 10
            bottomPadding: 10
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyLarge
            color: ThemeProvider.theme.onSurface
            background: Rectangle {
                radius: 10
                color: "transparent"
                border.width: input.activeFocus ? 2 : 1
                border.color: input.activeFocus ? ThemeProvider.theme.primary : ThemeProvider.theme.outline
            }
            onTextEdited: fieldBox.edited(text)
        }
    }

    Column {
        id: column
        x: 16
        y: 16
        width: tab.width - 32
        spacing: 12

        Field {
            objectName: "themeNameField"
            label: "Theme Name *"
            text: tab.editor.name
            onEdited: value => tab.editor.name = value
        }
        Field {
            objectName: "themeDescriptionField"
            label: "Description *"
            text: tab.editor.description
            onEdited: value => tab.editor.description = value
        }
        Field {
            objectName: "themeAuthorField"
            label: "Author"
            text: tab.editor.author
            onEdited: value => tab.editor.author = value
        }
        GlassSettingsCard {
            width: parent.width
            DesktopPreferenceRow {
                objectName: "themeDarkRow"
                width: parent.width
                icon: tab.editor.designDark ? "dark_mode" : "light_mode"
                title: "Dark Theme"
                subtitle: tab.editor.designDark ? "Designing for dark mode" : "Designing for light mode"
                Switch {
                    objectName: "themeDarkSwitch"
                    checked: tab.editor.designDark
                    onToggled: tab.editor.designDark = checked
                }
            }
        }
        GlassSettingsCard {
            width: parent.width
            Column {
                width: parent.width
                Repeater {
                    model: tab.editor.colorRows
                    delegate: Item {
                        id: row
                        required property var modelData
                        required property int index
                        objectName: "colorRow_" + modelData.key
                        width: parent.width
                        height: 60
                        Rectangle {
                            anchors.fill: parent
                            color: ThemeProvider.theme.onSurface
                            opacity: rowTap.pressed ? 0.06 : 0
                        }
                        Rectangle {
                            id: swatch
                            x: 14
                            anchors.verticalCenter: parent.verticalCenter
                            width: 36
                            height: 36
                            radius: 8
                            color: row.modelData.color
                            border.width: 1
                            border.color: Qt.rgba(ThemeProvider.theme.outline.r, ThemeProvider.theme.outline.g, ThemeProvider.theme.outline.b, 0.3)
                            AppIcon { anchors.centerIn: parent; visible: row.modelData.isAuto; name: "auto_awesome"; size: 16; color: ThemeProvider.theme.outline }
                        }
                        Text {
                            x: swatch.x + swatch.width + 14
                            width: value.x - x - 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.modelData.label
                            elide: Text.ElideRight
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodyLarge
                            color: ThemeProvider.theme.onSurface
                        }
                        Text {
                            id: value
                            anchors.right: chevron.left
                            anchors.rightMargin: 6
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.modelData.hex
                            font.family: row.modelData.isAuto ? ThemeProvider.theme.fontFamily : "monospace"
                            font.pixelSize: ThemeProvider.theme.bodySmall
                            color: ThemeProvider.theme.onSurfaceVariant
                        }
                        AppIcon {
                            id: chevron
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron_right"
                            size: 20
                            color: ThemeProvider.theme.onSurfaceVariant
                        }
                        Rectangle {
                            visible: row.index > 0
                            x: 64
                            width: parent.width - 64
                            height: 1
                            color: Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g, ThemeProvider.theme.outlineVariant.b, 0.4)
                        }
                        TapHandler {
                            id: rowTap
                            onTapped: tab.pickColor(row.modelData.key, tab.editor.dialogColorFor(row.modelData.key), row.modelData.showAlpha)
                        }
                        KeyTap {
                            onActivated: tab.pickColor(row.modelData.key, tab.editor.dialogColorFor(row.modelData.key), row.modelData.showAlpha)
                        }
                    }
                }
            }
        }
        Text {
            text: "Background Gradient"
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleSmall
            font.weight: Font.DemiBold
            color: ThemeProvider.theme.onSurface
        }
        Flow {
            objectName: "gradientChips"
            width: parent.width
            spacing: 8
            Repeater {
                model: tab.editor.gradient
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    required property int index
                    objectName: "gradientChip_" + index
                    width: chipRow.implicitWidth + 20
                    height: 34
                    radius: 8
                    color: ThemeProvider.theme.surfaceContainerHigh
                    border.width: 1
                    border.color: ThemeProvider.theme.outlineVariant
                    // The chip opens the colour; its close button (not covered here) removes it.
                    Item {
                        width: parent.width - 28
                        height: parent.height
                        TapHandler { onTapped: tab.pickGradientColor(chip.index, chip.modelData.color) }
                        KeyTap { onActivated: tab.pickGradientColor(chip.index, chip.modelData.color) }
                    }
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 6
                        Rectangle { width: 20; height: 20; radius: 10; color: chip.modelData.color; border.width: 1; border.color: ThemeProvider.theme.outlineVariant; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: chip.modelData.hex; font.family: "monospace"; font.pixelSize: ThemeProvider.theme.labelSmall; color: ThemeProvider.theme.onSurface; anchors.verticalCenter: parent.verticalCenter }
                        BubbleAction { objectName: "gradientRemove"; icon: "close"; label: "Remove"; size: 14; anchors.verticalCenter: parent.verticalCenter; onActivated: tab.editor.removeGradientColor(chip.index) }
                    }
                }
            }
            ChatButton {
                objectName: "gradientAdd"
                visible: tab.editor.canAddGradient
                kind: "outlined"
                icon: "add"
                text: "Add"
                implicitHeight: 34
                onClicked: tab.editor.addGradientColor()
            }
        }
    }
}
