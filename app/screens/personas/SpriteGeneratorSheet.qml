import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The sprite generator as a sheet from the bottom: the appearance, one seed
// for every expression, core or all, only the missing ones, then one image
// per expression with progress; cancel stops after the image in flight.
Popup {
    id: sheet
    objectName: "spriteGeneratorSheet"
    property SettingsProvider settingsProvider: null
    function openFor(id) {
        generator.personaId = ""
        generator.personaId = id
        open()
    }
    readonly property var t: AppLocalizations.current

    parent: Overlay.overlay
    modal: true
    focus: true
    padding: 0
    readonly property real areaWidth: parent ? parent.width : 800
    readonly property real areaHeight: parent ? parent.height : 600
    width: Math.min(640, areaWidth)
    height: Math.min(areaHeight, content.implicitHeight + 48)
    x: (areaWidth - width) / 2
    y: areaHeight - height
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: generator.close()
    background: Rectangle {
        color: ThemeProvider.theme.surfaceContainerLow
        radius: 28
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 28; color: parent.color }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            width: 36; height: 4; radius: 2
            color: ThemeProvider.theme.outlineVariant
        }
    }

    SpriteGeneratorModel {
        id: generator
        settingsProvider: sheet.settingsProvider
        onFinished: function(text) {
            GlassToast.show("info", text)
            sheet.close()
        }
    }

    contentItem: Flickable {
        contentHeight: content.implicitHeight + 48
        clip: true
        ColumnLayout {
            id: content
            visible: generator.exists
            x: 24; y: 28
            width: sheet.width - 48
            spacing: 12
            Text {
                text: sheet.t.text("spriteGenerateTitle")
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleLarge
                font.weight: Font.DemiBold
            }
            PersonaTextField {
                objectName: "spriteAppearance"
                Layout.fillWidth: true
                enabled: !generator.running
                label: sheet.t.text("spriteGenerateAppearance")
                hint: sheet.t.text("spriteGenerateAppearanceHint")
                lines: 3
                text: generator.appearance
                onEdited: function(text) { generator.appearance = text }
            }
            PersonaTextField {
                objectName: "spriteSeed"
                Layout.fillWidth: true
                enabled: !generator.running
                label: sheet.t.text("spriteGenerateSeed")
                text: generator.seedText
                onEdited: function(text) { generator.seedText = text }
            }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: -6
                text: sheet.t.text("spriteGenerateSeedHelp")
                wrapMode: Text.Wrap
                maximumLineCount: 2
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
            }
            Row {
                spacing: 8
                enabled: !generator.running
                Repeater {
                    model: [{ all: false, key: "spriteGenerateCore" }, { all: true, key: "spriteGenerateAll" }]
                    delegate: PersonaTextButton {
                        required property var modelData
                        objectName: modelData.all ? "spriteChoiceAll" : "spriteChoiceCore"
                        text: sheet.t.text(modelData.key)
                        icon: checked ? "check" : ""
                        checked: generator.allLabels === modelData.all
                        onClicked: generator.allLabels = modelData.all
                    }
                }
            }
            PersonaSwitchRow {
                objectName: "spriteOnlyMissing"
                Layout.fillWidth: true
                enabled: !generator.running
                title: sheet.t.text("spriteGenerateOnlyMissing")
                checked: generator.onlyMissing
                onToggled: function(value) { generator.onlyMissing = value }
            }
            ProgressBar {
                Layout.fillWidth: true
                visible: generator.running
                indeterminate: generator.total === 0
                value: generator.total > 0 ? generator.done / generator.total : 0
            }
            Text {
                objectName: "spriteProgress"
                Layout.fillWidth: true
                visible: generator.running
                text: sheet.t.format("spriteGenerateProgress", { current: generator.done + 1, total: generator.total,
                                                               expression: generator.currentLabel })
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
            Text {
                objectName: "spriteError"
                Layout.fillWidth: true
                visible: generator.error.length > 0
                text: generator.error
                wrapMode: Text.Wrap
                color: ThemeProvider.theme.error
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
            PersonaPillButton {
                objectName: "spriteCancel"
                visible: generator.running
                Layout.fillWidth: true
                variant: "outlined"
                text: sheet.t.text("cancel")
                onClicked: generator.cancel()
            }
            PersonaPillButton {
                objectName: "spriteStart"
                visible: !generator.running
                Layout.fillWidth: true
                icon: "auto_awesome"
                enabled: generator.labelCount > 0
                text: sheet.t.plural("spriteGenerateStart", generator.labelCount, {})
                onClicked: generator.generate()
            }
        }
    }
}
