import QtQuick
import QtQuick.Controls
import Parvel.App

// The on-device image assets: disk use, this machine, search and kind chips,
// and one card per asset to download, cancel, retry, delete or use it.
GlassSettingsScaffold {
    id: screen
    objectName: "localSdModels"
    property SettingsProvider settingsProvider: null
    property ScreenServices services: null
    readonly property alias assets: assets
    readonly property alias list: list
    title: "On-Device Stable Diffusion"

    LocalSdModelsModel {
        id: assets
        settingsProvider: screen.settingsProvider
        services: screen.services
        onNotice: text => GlassToast.show("success", text)
    }
    Component.onCompleted: assets.start()

    ImageGenSpinner {
        objectName: "localSdLoading"
        anchors.centerIn: parent
        visible: assets.loading
        size: 32
        color: ThemeProvider.theme.primary
    }

    Column {
        id: top
        objectName: "localSdTop"
        visible: !assets.loading
        x: 16
        width: parent.width - 32
        spacing: 10
        bottomPadding: 6
        Rectangle {
            objectName: "localSdStorage"
            width: parent.width
            height: 64
            radius: 14
            color: ThemeProvider.theme.surfaceContainerHigh
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 16
                spacing: 14
                AppIcon { anchors.verticalCenter: parent.verticalCenter; name: "storage"; size: 26; color: ThemeProvider.theme.primary }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    Text { text: "Storage used"; color: ThemeProvider.theme.onSurfaceVariant; font.pixelSize: ThemeProvider.theme.bodySmall }
                    Text {
                        objectName: "localSdStorageText"
                        text: assets.storageText
                        color: ThemeProvider.theme.onSurface
                        font.pixelSize: ThemeProvider.theme.titleMedium
                        font.weight: Font.Bold
                    }
                }
            }
        }
        Text {
            objectName: "localSdDevice"
            visible: assets.deviceLine !== ""
            width: parent.width
            elide: Text.ElideRight
            text: assets.deviceLine
            color: ThemeProvider.theme.onSurfaceVariant
            font.pixelSize: ThemeProvider.theme.bodySmall
        }
        TextField {
            objectName: "localSdSearch"
            width: parent.width
            placeholderText: "Search SD assets…"
            leftPadding: 36
            color: ThemeProvider.theme.onSurface
            placeholderTextColor: ThemeProvider.theme.onSurfaceVariant
            inputMethodHints: Qt.ImhNoPredictiveText
            background: Rectangle {
                implicitHeight: 38
                radius: 10
                color: ThemeProvider.theme.surfaceContainerHigh
                border.color: ThemeProvider.theme.outlineVariant
            }
            onTextEdited: assets.query = text
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                x: 8
                name: "search"
                size: 20
                color: ThemeProvider.theme.onSurfaceVariant
            }
        }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: [{ kind: "", label: AppLocalizations.texts.categoryAll }, { kind: "checkpoint", label: "Checkpoints" },
                        { kind: "lora", label: "LoRAs" }, { kind: "vae", label: "VAEs" }]
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    readonly property bool selected: assets.kindFilter === modelData.kind
                    objectName: "localSdChip_" + (modelData.kind === "" ? "all" : modelData.kind)
                    width: chipText.implicitWidth + 28
                    height: 32
                    radius: 8
                    color: selected ? ThemeProvider.theme.secondaryContainer : "transparent"
                    border.color: selected ? ThemeProvider.theme.secondaryContainer : ThemeProvider.theme.outlineVariant
                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: chip.modelData.label
                        color: chip.selected ? ThemeProvider.theme.onSecondaryContainer : ThemeProvider.theme.onSurfaceVariant
                        font.pixelSize: ThemeProvider.theme.labelLarge
                    }
                    TapHandler { onTapped: assets.kindFilter = chip.modelData.kind }
                    KeyTap { onActivated: assets.kindFilter = chip.modelData.kind }
                }
            }
        }
    }
    ListView {
        id: list
        objectName: "localSdList"
        visible: !assets.loading
        anchors.fill: parent
        anchors.topMargin: top.height + 8
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        clip: true
        spacing: 8
        model: assets
        footer: Item { width: 1; height: 16 }
        delegate: Rectangle {
            id: tile
            required property int index
            required property string assetId
            required property string displayName
            required property string kindIcon
            required property string subtitle
            required property bool tight
            required property bool active
            required property string status
            required property real progress
            required property bool canActivate
            objectName: "localSdTile_" + assetId
            width: list.width
            height: Math.max(76, body.implicitHeight + 24)
            radius: 14
            color: ThemeProvider.theme.surfaceContainerLow
            border.color: ThemeProvider.theme.outlineVariant
            // The active checkpoint's card is tinted.
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                visible: tile.active
                color: ThemeProvider.theme.primaryContainer
                opacity: 0.35
            }
            Rectangle {
                id: badge
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                radius: 20
                color: ThemeProvider.theme.secondaryContainer
                AppIcon { anchors.centerIn: parent; name: tile.kindIcon; size: 22; color: ThemeProvider.theme.onSecondaryContainer }
            }
            Column {
                id: body
                anchors.left: badge.right
                anchors.leftMargin: 14
                anchors.right: trailing.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Row {
                    width: parent.width
                    spacing: 6
                    Text {
                        width: Math.min(implicitWidth, parent.width - (warn.visible ? warn.width + 6 : 0))
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: tile.displayName
                        color: ThemeProvider.theme.onSurface
                        font.pixelSize: ThemeProvider.theme.bodyLarge
                        font.weight: Font.DemiBold
                    }
                    AppIcon {
                        id: warn
                        objectName: "tightWarning"
                        visible: tile.tight
                        name: "warning"
                        size: 18
                        color: AppPalette.materialOrange
                    }
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    text: tile.subtitle
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.pixelSize: ThemeProvider.theme.bodySmall
                }
                // The download's share, or a sliding segment while it is not known yet.
                Rectangle {
                    objectName: "tileProgress"
                    visible: tile.status === "downloading"
                    width: parent.width
                    height: 4
                    radius: 2
                    clip: true
                    color: ThemeProvider.theme.surfaceContainerHighest
                    Rectangle {
                        id: fill
                        height: parent.height
                        radius: 2
                        color: ThemeProvider.theme.primary
                        width: tile.progress < 0 ? parent.width / 4 : parent.width * tile.progress
                        x: 0
                        SequentialAnimation on x {
                            running: tile.progress < 0 && tile.status === "downloading"
                            loops: Animation.Infinite
                            onRunningChanged: if (!running) fill.x = 0
                            NumberAnimation { from: -fill.width; to: fill.parent.width; duration: 1200 }
                        }
                    }
                }
            }
            Row {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Button {
                    objectName: "download"
                    visible: tile.status === "notDownloaded"
                    text: AppLocalizations.texts.download
                    icon.source: ""
                    onClicked: screen.askTight(tile.assetId, () => assets.download(tile.assetId))
                }
                ImageGenSpinner {
                    visible: tile.status === "downloading"
                    anchors.verticalCenter: parent.verticalCenter
                    size: 32
                    value: tile.progress
                    color: ThemeProvider.theme.primary
                }
                ToolButton {
                    objectName: "cancel"
                    visible: tile.status === "downloading"
                    ToolTip.visible: hovered
                    ToolTip.text: AppLocalizations.texts.cancel
                    contentItem: AppIcon { name: "close"; size: 20; color: ThemeProvider.theme.onSurfaceVariant }
                    onClicked: assets.cancel(tile.assetId)
                }
                Button {
                    objectName: "use"
                    visible: tile.status === "ready" && tile.canActivate
                    highlighted: true
                    text: tile.active ? AppLocalizations.texts.active : (AppLocalizations.texts.useModel ?? "")
                    onClicked: screen.askTight(tile.assetId, () => assets.activate(tile.assetId))
                }
                ToolButton {
                    objectName: "delete"
                    visible: tile.status === "ready"
                    ToolTip.visible: hovered
                    ToolTip.text: AppLocalizations.texts.delete
                    contentItem: AppIcon { name: "delete"; size: 20; color: ThemeProvider.theme.onSurfaceVariant }
                    onClicked: deleteDialog.ask(tile.assetId)
                }
                ToolButton {
                    objectName: "retry"
                    visible: tile.status === "failed"
                    ToolTip.visible: hovered
                    ToolTip.text: AppLocalizations.texts.retry
                    contentItem: AppIcon { name: "refresh"; size: 22; color: AppPalette.materialOrange }
                    onClicked: screen.askTight(tile.assetId, () => assets.download(tile.assetId))
                }
            }
        }
    }

    // Runs the action at once when the asset fits, else after "Continue".
    function askTight(id, action) {
        const text = assets.tightFitText(id)
        if (text === "") {
            action()
            return
        }
        tightDialog.action = action
        tightDialog.text = text
        tightDialog.open()
    }

    Dialog {
        id: tightDialog
        objectName: "localSdTightFit"
        property var action: null
        property string text: ""
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 20
        background: Rectangle { radius: 16; color: ThemeProvider.theme.dialogBackground; border.color: ThemeProvider.theme.outlineVariant }
        Column {
            spacing: 12
            Text { text: "Tight fit"; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleMedium; font.weight: Font.Bold }
            Text { font: ThemeProvider.theme.font; width: 340; wrapMode: Text.Wrap; text: tightDialog.text; color: ThemeProvider.theme.onSurface }
        }
        footer: DialogButtonBox {
            background: Item {}
            Button { text: AppLocalizations.texts.cancel; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { objectName: "continue"; text: AppLocalizations.texts.continueAction; highlighted: true; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: if (action) action()
        onClosed: action = null
    }

    Dialog {
        id: deleteDialog
        objectName: "localSdDelete"
        property string assetId: ""
        function ask(id) {
            assetId = id
            open()
        }
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 20
        background: Rectangle { radius: 16; color: ThemeProvider.theme.dialogBackground; border.color: ThemeProvider.theme.outlineVariant }
        Column {
            spacing: 12
            Text { text: "Delete asset?"; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.titleMedium; font.weight: Font.Bold }
            Text { font: ThemeProvider.theme.font; width: 340; wrapMode: Text.Wrap; text: assets.deleteText(deleteDialog.assetId); color: ThemeProvider.theme.onSurface }
        }
        footer: DialogButtonBox {
            background: Item {}
            Button { text: AppLocalizations.texts.cancel; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button { objectName: "confirmDelete"; highlighted: true; palette.highlight: ThemeProvider.theme.error; palette.highlightedText: ThemeProvider.theme.onError; text: AppLocalizations.texts.delete; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
        }
        onAccepted: assets.remove(assetId)
    }
}
