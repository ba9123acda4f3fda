import QtQuick
import QtQuick.Controls
import Parvel.App

// A persona's expression sprites: the 28 expressions as a grid (those with a
// sprite first), importing images or a sprite zip, replacing or removing one,
// removing all, and the generator.
Rectangle {
    id: screen
    objectName: "personaSprites"
    property SettingsProvider settingsProvider: null
    property string personaId: ""
    readonly property alias model: sprites
    signal back()
    color: ThemeProvider.theme.surface

    PersonaSpritesModel {
        id: sprites
        settingsProvider: screen.settingsProvider
        personaId: screen.personaId
        onNotice: function(text) { GlassToast.showFor("info", text, 4000) }
        onFailed: function(text) { GlassToast.show("error", text) }
    }

    Row {
        id: bar
        x: 12
        width: parent.width - 24
        height: 60
        spacing: 8
        PersonaIconButton {
            objectName: "spritesBack"
            anchors.verticalCenter: parent.verticalCenter
            icon: "arrow_back"
            iconColor: ThemeProvider.theme.onSurface
            onClicked: screen.back()
        }
        Text {
            id: title
            visible: sprites.exists
            anchors.verticalCenter: parent.verticalCenter
            text: AppLocalizations.current.text("personaExpressionsTitle")
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleLarge
            font.weight: Font.DemiBold
        }
        BetaBadge { visible: sprites.exists; anchors.verticalCenter: parent.verticalCenter }
        Item { width: bar.width - 36 - title.implicitWidth - 60 - 36 - 4 * bar.spacing; height: 1 }
        PersonaIconButton {
            objectName: "spritesRemoveAll"
            visible: sprites.exists && sprites.hasSprites
            enabled: !sprites.importing
            anchors.verticalCenter: parent.verticalCenter
            icon: "delete_sweep"
            iconColor: ThemeProvider.theme.onSurface
            tooltip: AppLocalizations.current.text("personaExpressionsRemoveAll")
            onClicked: removeAllDialog.open()
        }
    }

    Flickable {
        id: flick
        visible: sprites.exists
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: body.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}
        Column {
            id: body
            x: 20
            width: flick.width - 40
            spacing: 16
            Text {
                width: parent.width
                text: AppLocalizations.current.text("personaExpressionsSubtitle")
                wrapMode: Text.Wrap
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
            Row {
                spacing: 10
                Button {
                    id: importButton
                    objectName: "spritesImport"
                    highlighted: true
                    enabled: !sprites.importing
                    text: AppLocalizations.current.text("personaExpressionsImport")
                    onClicked: importPicker.open()
                    contentItem: Row {
                        spacing: 8
                        Item {
                            width: 18; height: 18
                            anchors.verticalCenter: parent.verticalCenter
                            AppIcon { visible: !sprites.importing; name: "upload"; size: 18; color: ThemeProvider.theme.onPrimary }
                            BusyIndicator { visible: sprites.importing; running: visible; anchors.fill: parent }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: importButton.text
                            color: ThemeProvider.theme.onPrimary
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.labelLarge
                            font.weight: Font.DemiBold
                        }
                    }
                    background: Rectangle {
                        implicitHeight: 40
                        radius: 20
                        color: ThemeProvider.theme.primary
                        opacity: importButton.enabled ? (importButton.hovered ? 0.9 : 1) : 0.5
                    }
                }
                Button {
                    id: generateButton
                    objectName: "spritesGenerate"
                    text: AppLocalizations.current.text("spriteGenerateButton")
                    onClicked: generator.openFor(screen.personaId)
                    contentItem: Row {
                        spacing: 8
                        AppIcon { anchors.verticalCenter: parent.verticalCenter; name: "auto_awesome"; size: 18; color: ThemeProvider.theme.primary }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: generateButton.text
                            color: ThemeProvider.theme.primary
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.labelLarge
                            font.weight: Font.DemiBold
                        }
                    }
                    background: Rectangle {
                        implicitHeight: 40
                        radius: 20
                        color: generateButton.hovered ? Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g,
                                                                ThemeProvider.theme.primary.b, 0.08) : "transparent"
                        border.width: 1
                        border.color: ThemeProvider.theme.outline
                    }
                }
            }
            Flow {
                id: grid
                objectName: "spritesGrid"
                width: parent.width
                spacing: 10
                // Cells at most 120 wide, as many to a row as fit.
                readonly property int columns: Math.max(1, Math.ceil((width + spacing) / (120 + spacing)))
                readonly property real cellWidth: (width - (columns - 1) * spacing) / columns
                Repeater {
                    model: sprites.cells
                    delegate: Item {
                        id: cell
                        required property var modelData
                        objectName: "sprite_" + modelData.label
                        readonly property bool missing: modelData.source.length === 0
                        width: grid.cellWidth
                        height: width / 0.72
                        Rectangle {
                            id: frame
                            width: parent.width
                            height: parent.height - 22
                            radius: 12
                            color: ThemeProvider.theme.surfaceContainer
                            border.width: 1
                            border.color: cell.missing ? ThemeProvider.theme.outline
                                                       : Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g,
                                                                 ThemeProvider.theme.primary.b, 0.4)
                            clip: true
                            Image {
                                id: picture
                                anchors.fill: parent
                                anchors.margins: 4
                                visible: !cell.missing
                                source: modelData.source
                                sourceSize.width: 300
                                fillMode: Image.PreserveAspectFit
                                asynchronous: true
                                cache: false
                            }
                            AppIcon {
                                anchors.centerIn: parent
                                visible: !cell.missing && picture.status === Image.Error
                                name: "broken_image"
                                size: 28
                                color: ThemeProvider.theme.outline
                            }
                            Text {
                                anchors.centerIn: parent
                                visible: cell.missing
                                text: AppLocalizations.current.text("personaExpressionsMissing")
                                color: ThemeProvider.theme.outline
                                font.family: ThemeProvider.theme.fontFamily
                                font.pixelSize: ThemeProvider.theme.bodySmall
                            }
                        }
                        Text {
                            anchors.top: frame.bottom
                            anchors.topMargin: 4
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData.label
                            elide: Text.ElideRight
                            color: ThemeProvider.theme.onSurfaceVariant
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.labelMedium
                        }
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        TapHandler { onTapped: cellMenu.showFor(modelData.label, modelData.hasEntry) }
                        KeyTap { onActivated: cellMenu.showFor(modelData.label, modelData.hasEntry) }
                    }
                }
            }
        }
    }

    Menu {
        id: cellMenu
        objectName: "spriteCellMenu"
        property string label: ""
        property bool hasEntry: false
        function showFor(label, hasEntry) {
            cellMenu.label = label
            cellMenu.hasEntry = hasEntry
            popup()
        }
        MenuItem {
            text: AppLocalizations.current.text("personaExpressionsReplace")
            onTriggered: replacePicker.open()
        }
        MenuItem {
            text: AppLocalizations.current.text("personaExpressionsRemove")
            enabled: cellMenu.hasEntry
            visible: cellMenu.hasEntry
            height: cellMenu.hasEntry ? implicitHeight : 0
            onTriggered: sprites.remove(cellMenu.label)
        }
    }
    AppFileDialog {
        id: replacePicker
        fileMode: AppFileDialog.OpenFile
        nameFilters: ["Images (*.png *.jpg *.jpeg *.webp *.gif)"]
        onAccepted: sprites.replace(cellMenu.label, selectedFile)
    }
    AppFileDialog {
        id: importPicker
        fileMode: AppFileDialog.OpenFiles
        nameFilters: ["Images and zips (*.png *.jpg *.jpeg *.webp *.gif *.zip)"]
        onAccepted: sprites.importFiles(selectedFiles)
    }
    ThemedDialog {
        id: removeAllDialog
        objectName: "spritesRemoveAllDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: Math.min(420, screen.width - 48)
        title: AppLocalizations.current.text("personaExpressionsRemoveAll")
        Label { width: parent.width; wrapMode: Text.Wrap; text: sprites.removeAllQuestion() }
        footer: DialogButtonBox {
            Button { text: AppLocalizations.current.text("cancel"); DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { text: AppLocalizations.current.text("personaExpressionsRemoveAll"); highlighted: true
                     DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: sprites.removeAll()
    }
    SpriteGeneratorSheet { id: generator; settingsProvider: screen.settingsProvider }
}
