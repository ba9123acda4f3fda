import QtQuick
import QtQuick.Controls
import Parvel.App

// The Style tab: bubble shape, font family, profile images with their size,
// and custom images for ten of the app's symbols.
Flickable {
    id: tab
    // The screen passes its editor; alone (as in tests) the tab shows a new theme.
    property ThemeEditorModel editor: ThemeEditorModel {}
    contentHeight: column.implicitHeight + 40
    clip: true

    component Heading: Text {
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.titleSmall
        font.weight: Font.DemiBold
        color: ThemeProvider.theme.onSurface
    }
    // Corners of the small sample bubbles per style: outgoing, then incoming.
    function sampleCorners(style, outgoing) {
        if (style === "tail") return outgoing ? [10, 10, 2, 10] : [10, 10, 10, 2]
        if (style === "flat") return [3, 3, 3, 3]
        if (style === "pill") return [16, 16, 16, 16]
        return [10, 10, 10, 10]
    }

    AppFileDialog {
        id: iconPicker
        property string slotKey: ""
        nameFilters: ["Images (*.png *.jpg *.jpeg *.webp *.gif *.bmp)"]
        onAccepted: tab.editor.pickIcon(slotKey, selectedFile)
    }

    Column {
        id: column
        x: 16
        y: 16
        width: tab.width - 32
        spacing: 12

        Heading { text: "Bubble Style" }
        Grid {
            id: styles
            objectName: "bubbleStyles"
            width: parent.width
            columns: 2
            spacing: 10
            readonly property real tileWidth: (width - spacing) / 2
            Repeater {
                model: tab.editor.bubbleStyles
                delegate: Rectangle {
                    id: tile
                    required property var modelData
                    readonly property bool selected: tab.editor.bubbleStyle === modelData.value
                    objectName: "bubbleStyle_" + modelData.value
                    width: styles.tileWidth
                    height: Math.min(width / 1.8, 120)
                    radius: 14
                    color: selected ? Qt.rgba(ThemeProvider.theme.primaryContainer.r, ThemeProvider.theme.primaryContainer.g, ThemeProvider.theme.primaryContainer.b, 0.3) : "transparent"
                    border.width: selected ? 2 : 1
                    border.color: selected ? ThemeProvider.theme.primary
                                           : Qt.rgba(ThemeProvider.theme.outline.r, ThemeProvider.theme.outline.g, ThemeProvider.theme.outline.b, 0.2)
                    Behavior on color { ColorAnimation { duration: 200 } }
                    TapHandler { onTapped: tab.editor.bubbleStyle = tile.modelData.value }
                    KeyTap { onActivated: tab.editor.bubbleStyle = tile.modelData.value }
                    Column {
                        anchors.centerIn: parent
                        width: 110
                        spacing: 6
                        ThemeBubbleShape { x: parent.width - width; width: 70; height: 18; fill: tab.editor.seedColor; corners: tab.sampleCorners(tile.modelData.value, true) }
                        ThemeBubbleShape { width: 90; height: 18; fill: ThemeProvider.theme.surfaceContainerHighest; corners: tab.sampleCorners(tile.modelData.value, false) }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tile.modelData.label
                            font.pixelSize: ThemeProvider.theme.labelMedium
                            font.weight: tile.selected ? Font.DemiBold : Font.Normal
                            color: ThemeProvider.theme.onSurface
                        }
                    }
                }
            }
        }

        Heading { text: "Font Family" }
        // The chips wrap: on a narrow window a row that scrolls sideways hides families.
        Flow {
            objectName: "fontChips"
            width: parent.width
            spacing: 8
            Repeater {
                model: tab.editor.fontChoices
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    readonly property bool selected: tab.editor.fontFamily === modelData.family
                    objectName: "fontChip_" + (modelData.family.length > 0 ? modelData.family : "System")
                    width: chipText.implicitWidth + (selected ? 40 : 24)
                    height: 34
                    radius: 8
                    color: selected ? ThemeProvider.theme.secondaryContainer : "transparent"
                    border.width: selected ? 0 : 1
                    border.color: ThemeProvider.theme.outlineVariant
                    Row {
                        anchors.centerIn: parent
                        spacing: 4
                        AppIcon { visible: chip.selected; name: "check"; size: 16; color: ThemeProvider.theme.onSecondaryContainer; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            id: chipText
                            text: chip.modelData.label
                            font.family: chip.modelData.drawFamily.length > 0 ? chip.modelData.drawFamily : ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodyMedium - 1
                            color: chip.selected ? ThemeProvider.theme.onSecondaryContainer : ThemeProvider.theme.onSurface
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    TapHandler { onTapped: tab.editor.fontFamily = chip.modelData.family }
                    KeyTap { onActivated: tab.editor.fontFamily = chip.modelData.family }
                }
            }
        }

        GlassSettingsCard {
            width: parent.width
            Column {
                width: parent.width
                DesktopPreferenceRow {
                    objectName: "profileImagesRow"
                    width: parent.width
                    icon: "account_circle"
                    title: "Show Profile Images"
                    subtitle: "Display avatars in conversation list and chat"
                    Switch {
                        objectName: "profileImagesSwitch"
                        checked: tab.editor.showProfileImages
                        onToggled: tab.editor.showProfileImages = checked
                    }
                }
                Column {
                    objectName: "avatarSizeControls"
                    visible: tab.editor.showProfileImages
                    x: 16
                    width: parent.width - 32
                    spacing: 8
                    bottomPadding: 16
                    Heading { text: "Avatar Size" }
                    Row {
                        width: parent.width
                        spacing: 8
                        Text { id: smaller; text: "Smaller"; font.pixelSize: ThemeProvider.theme.bodySmall; color: ThemeProvider.theme.onSurfaceVariant; anchors.verticalCenter: parent.verticalCenter }
                        Slider {
                            id: avatarSlider
                            objectName: "avatarSizeSlider"
                            width: parent.width - smaller.width - larger.width - sizeText.width - 24
                            from: 17
                            to: 27
                            stepSize: 1
                            snapMode: Slider.SnapAlways
                            value: tab.editor.avatarSize
                            onMoved: tab.editor.avatarSize = value
                        }
                        Text { id: larger; text: "Larger"; font.pixelSize: ThemeProvider.theme.bodySmall; color: ThemeProvider.theme.onSurfaceVariant; anchors.verticalCenter: parent.verticalCenter }
                        Text { id: sizeText; width: 24; text: Math.round(tab.editor.avatarSize); font.pixelSize: ThemeProvider.theme.bodySmall; color: ThemeProvider.theme.onSurface; anchors.verticalCenter: parent.verticalCenter }
                    }
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: tab.editor.avatarSize * 2
                        height: width
                        radius: width / 2
                        color: ThemeProvider.theme.primaryContainer
                        AppIcon { anchors.centerIn: parent; name: "smart_toy"; size: tab.editor.avatarSize - 6; color: ThemeProvider.theme.onPrimaryContainer }
                    }
                }
            }
        }

        Heading { text: "Custom Icons" }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Upload custom images to replace default icons"
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurfaceVariant
        }
        Repeater {
            model: tab.editor.iconGroups
            delegate: Column {
                id: group
                required property var modelData
                width: column.width
                spacing: 8
                Text {
                    text: group.modelData.heading
                    font.pixelSize: ThemeProvider.theme.labelMedium
                    font.weight: Font.DemiBold
                    color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.7)
                }
                Flow {
                    width: parent.width
                    spacing: 12
                    Repeater {
                        model: group.modelData.slots
                        delegate: Column {
                            id: slotTile
                            required property var modelData
                            objectName: "iconSlot_" + modelData.key
                            spacing: 4
                            width: 56
                            Rectangle {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 48
                                height: 48
                                radius: 12
                                color: ThemeProvider.theme.surfaceContainerHigh
                                border.width: slotTile.modelData.custom ? 2 : 1
                                border.color: slotTile.modelData.custom ? ThemeProvider.theme.primary
                                                                         : Qt.rgba(ThemeProvider.theme.outline.r, ThemeProvider.theme.outline.g, ThemeProvider.theme.outline.b, 0.2)
                                Image {
                                    id: customImage
                                    anchors.fill: parent
                                    anchors.margins: 2
                                    visible: slotTile.modelData.custom && status === Image.Ready
                                    source: slotTile.modelData.custom ? slotTile.modelData.source : ""
                                    sourceSize.width: 96
                                    sourceSize.height: 96
                                    fillMode: Image.PreserveAspectCrop
                                    asynchronous: true
                                    cache: false
                                }
                                AppIcon {
                                    anchors.centerIn: parent
                                    visible: !customImage.visible
                                    name: slotTile.modelData.symbol
                                    size: 22
                                    color: slotTile.modelData.custom ? ThemeProvider.theme.onSurface
                                                                     : Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.6)
                                }
                                TapHandler {
                                    onTapped: { iconPicker.slotKey = slotTile.modelData.key; iconPicker.open() }
                                    onLongPressed: if (slotTile.modelData.custom) tab.editor.clearIcon(slotTile.modelData.key)
                                }
                                KeyTap {
                                    onActivated: { iconPicker.slotKey = slotTile.modelData.key; iconPicker.open() }
                                }
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: slotTile.modelData.label
                                elide: Text.ElideRight
                                font.pixelSize: ThemeProvider.theme.labelSmall - 1
                                color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.6)
                            }
                        }
                    }
                }
            }
        }
    }
}
