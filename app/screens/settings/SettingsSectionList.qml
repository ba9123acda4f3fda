import QtQuick
import QtQuick.Controls
import Parvel.App

// The settings list of the detail pane: the titled sections of the settings
// (the servers section first) and the brand block; `sectionKey` scrolls a
// section to 5 % below the top.
Flickable {
    id: list
    property QtObject hub: null
    property string sectionKey: ""
    property SettingsProvider settingsProvider: null
    property ServersModel servers: null
    // The chat engine, reloaded after an import.
    property QtObject chatProvider: null
    signal moreServersRequested()
    signal addServerRequested()
    signal editServerRequested(string target, string profileId)
    signal engineRequested()
    contentHeight: column.height + 40
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    SettingsListModel { id: content; settingsProvider: list.settingsProvider }
    FeatureRequestUnreadListener { id: boardUnread }
    ChatDataTransferModel { id: dataTransfer; chatProvider: list.chatProvider }
    ExportFileDialogs { bridge: dataTransfer.dialogs }
    // While every chat is being exported; only the export's own end closes it.
    Popup {
        id: exportProgress
        objectName: "exportProgressDialog"
        parent: Overlay.overlay
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: dataTransfer.exportProgressText !== ""
        x: Math.round(((parent ? parent.width : 0) - width) / 2)
        y: Math.round(((parent ? parent.height : 0) - height) / 2)
        padding: 24
        background: DialogSurface {}
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        contentItem: Row {
            spacing: 16
            BusyIndicator { running: exportProgress.visible; width: 28; height: 28; anchors.verticalCenter: parent.verticalCenter }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: dataTransfer.exportProgressText
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyLarge
            }
        }
    }

    function scrollToSection() {
        for (let i = 0; i < sections.count; ++i) {
            const section = sections.itemAt(i)
            if (section && section.key === list.sectionKey) {
                scroller.to = Math.max(0, Math.min(section.y - list.height * 0.05,
                                                   list.contentHeight - list.height))
                scroller.restart()
                return
            }
        }
    }
    function activateRow(row, item) {
        if (row.kind === SettingsListModel.Open) {
            if (row.available) list.hub.selectNavId(row.id, true)
            else GlassToast.show("info", AppLocalizations.current.text("settingsComingHere"))
        } else if (row.kind === SettingsListModel.Action) {
            dataTransfer.runRow(row.id)
        } else if (row.kind === SettingsListModel.Language) {
            languagePicker.open()
        } else if (row.kind === SettingsListModel.Menu) {
            rowMenu.openFor(row.id, item)
        } else if (row.kind === SettingsListModel.Link) {
            if (!Qt.openUrlExternally("https://parvel.app/docs"))
                GlassToast.show("error", AppLocalizations.current.text("couldNotOpenLink"))
        } else if (row.kind === SettingsListModel.Rate) {
            if (!content.rateApp()) GlassToast.show("error", AppLocalizations.current.text("couldNotOpenLink"))
        }
    }
    onSectionKeyChanged: Qt.callLater(scrollToSection)
    NumberAnimation { id: scroller; target: list; property: "contentY"; duration: 320; easing.type: Easing.InOutQuad }

    Column {
        id: column
        x: 20 + Math.max(0, (list.width - 40 - width) / 2)
        y: 12
        width: Math.min(720, list.width - 40)
        spacing: 10
        Repeater {
            id: sections
            model: content.sections
            Column {
                required property var modelData
                required property int index
                readonly property string key: modelData.key
                readonly property bool isServers: modelData.servers && list.servers !== null
                width: column.width
                spacing: 6
                Item {
                    width: parent.width
                    height: headerText.implicitHeight
                    Row {
                        id: headerText
                        readonly property bool hasError: modelData.hasError === true
                        topPadding: index === 0 ? 4 : 12
                        spacing: 6
                        AppIcon {
                            visible: headerText.hasError
                            anchors.bottom: parent.bottom
                            name: "warning"
                            size: 16
                            color: ThemeProvider.theme.error
                        }
                        Text {
                            text: modelData.title.toUpperCase()
                            color: headerText.hasError ? ThemeProvider.theme.error : ThemeProvider.theme.primary
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodySmall
                            font.weight: Font.DemiBold
                            font.letterSpacing: 0.8
                        }
                        Text {
                            objectName: "settingsSectionActionRequired"
                            visible: headerText.hasError
                            leftPadding: 2
                            text: AppLocalizations.current.text("actionRequired")
                            color: ThemeProvider.theme.error
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodySmall
                            font.weight: Font.Medium
                        }
                    }
                    ServersTestAction {
                        visible: isServers
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        servers: list.servers
                    }
                }
                GlassSettingsCard {
                    width: parent.width
                    border.color: headerText.hasError
                                  ? Qt.rgba(ThemeProvider.theme.error.r, ThemeProvider.theme.error.g,
                                            ThemeProvider.theme.error.b, 0.5)
                                  : Qt.rgba(ThemeProvider.theme.outlineVariant.r, ThemeProvider.theme.outlineVariant.g,
                                            ThemeProvider.theme.outlineVariant.b, dark ? 0.35 : 0.55)
                    Column {
                        width: parent.width
                        ServersSection {
                            visible: isServers
                            width: parent.width
                            servers: list.servers
                            onMoreServersRequested: list.moreServersRequested()
                            onAddServerRequested: list.addServerRequested()
                            onEditRequested: function(target, id) { list.editServerRequested(target, id) }
                            onEngineRequested: list.engineRequested()
                        }
                        Repeater {
                            model: isServers ? [] : modelData.rows
                            delegate: Loader {
                                required property var modelData
                                required property int index
                                width: parent.width
                                sourceComponent: modelData.kind === SettingsListModel.Note ? noteRow : settingRow
                                Component {
                                    id: noteRow
                                    Text {
                                        leftPadding: 16; rightPadding: 16; topPadding: 10; bottomPadding: 10
                                        wrapMode: Text.Wrap
                                        text: modelData.subtitle
                                        color: ThemeProvider.theme.onSurfaceVariant
                                        font.family: ThemeProvider.theme.fontFamily
                                        font.pixelSize: ThemeProvider.theme.bodySmall
                                    }
                                }
                                Component {
                                    id: settingRow
                                    GlassSettingsRow {
                                        id: settingRowItem
                                        objectName: "settingsRow_" + modelData.id
                                        showDivider: index > 0
                                        icon: modelData.icon
                                        title: modelData.title
                                        subtitle: modelData.available ? modelData.subtitle
                                                                      : AppLocalizations.current.text("settingsComingHere")
                                        hasSwitch: modelData.kind === SettingsListModel.Switch
                                        checked: modelData.checked
                                        expand: modelData.kind === SettingsListModel.Menu
                                        chevron: (modelData.kind === SettingsListModel.Open || modelData.kind === SettingsListModel.Language)
                                                 && modelData.remoteSwitch !== true
                                        onToggled: function(value) { content.setSwitch(modelData.id, value) }
                                        onClicked: list.activateRow(modelData, settingRowItem)
                                        // Something happened on the user's requests (or, for admins, on the board).
                                        // Paired: remote access turns on and off right here.
                                        Loader {
                                            active: modelData.remoteSwitch === true
                                            anchors.right: parent.right
                                            anchors.rightMargin: 16
                                            anchors.verticalCenter: parent.verticalCenter
                                            sourceComponent: RemoteAccessSwitch { settingsProvider: list.settingsProvider }
                                        }
                                        // The chosen on-device model is on the disk.
                                        Rectangle {
                                            objectName: "settingsRowReadyDot"
                                            visible: modelData.dot === true
                                            x: 16 + 26
                                            y: parent.height / 2 + 6
                                            width: 10; height: 10; radius: 5
                                            color: AppPalette.success
                                            border.width: 1.5
                                            border.color: ThemeProvider.theme.surface
                                        }
                                        UnreadDot {
                                            visible: modelData.id === "support.featureRequests" && boardUnread.hasUnread
                                            diameter: 9
                                            anchors.right: parent.right
                                            anchors.rightMargin: 44
                                            anchors.verticalCenter: parent.verticalCenter
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        Item { width: 1; height: 36 }
        Column {
            objectName: "settingsBrand"
            width: parent.width
            spacing: 4
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Parvel"; color: ThemeProvider.theme.primary; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodyLarge + 2; font.weight: Font.Bold }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: Qt.application.version.length > 0 ? "Version " + Qt.application.version : "..."; color: ThemeProvider.theme.onSurfaceVariant; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodySmall }
            Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: AppLocalizations.current.text("appTagline"); color: ThemeProvider.theme.onSurfaceVariant; opacity: 0.7; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodySmall }
            TapHandler {
                onTapped: if (!Qt.openUrlExternally("https://parvel.app")) GlassToast.show("error", AppLocalizations.current.text("couldNotOpenLink"))
            }
        }
    }

    Menu {
        id: rowMenu
        property string rowId: ""
        function openFor(id, item) {
            rowId = id
            popup(item, item.width - 220, item.height)
        }
        Repeater {
            model: rowMenu.rowId === "idleTtl" ? content.idleTtlOptions
                 : [{ label: AppLocalizations.current.text("none"), id: "" }].concat(content.embeddingOptions.map(m => ({ label: m, id: m })))
            delegate: MenuItem {
                required property var modelData
                text: modelData.label
                onTriggered: {
                    if (rowMenu.rowId === "idleTtl") content.chooseIdleTtl(modelData.minutes)
                    else content.chooseEmbeddingModel(modelData.id)
                }
            }
        }
    }
    ServerSheetFrame {
        id: languagePicker
        maxWidth: 420
        Text { text: AppLocalizations.current.text("selectLanguage"); color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyLarge + 2; font.weight: Font.Bold }
        Repeater {
            model: content.languages
            delegate: Rectangle {
                required property var modelData
                width: languagePicker.bodyWidth
                height: 48
                radius: 10
                color: langHover.hovered ? Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g, ThemeProvider.theme.onSurface.b, 0.06) : "transparent"
                Text { x: 8; anchors.verticalCenter: parent.verticalCenter; text: modelData.flag.length > 0 ? modelData.flag : "\u2699"; font.pixelSize: ThemeProvider.theme.titleLarge }
                Text { x: 48; anchors.verticalCenter: parent.verticalCenter; text: modelData.name; color: ThemeProvider.theme.onSurface; font.pixelSize: ThemeProvider.theme.bodyMedium + 1 }
                AppIcon { visible: modelData.selected; anchors.right: parent.right; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter; name: "check"; size: 20; color: ThemeProvider.theme.primary }
                HoverHandler { id: langHover; cursorShape: Qt.PointingHandCursor }
                TapHandler {
                    onTapped: {
                        // Closed first: the choice rebuilds this list, and this row with it.
                        const code = modelData.code
                        languagePicker.close()
                        content.chooseLanguage(code)
                    }
                }
                KeyTap {
                    onActivated: {
                        // Closed first: the choice rebuilds this list, and this row with it.
                        const code = modelData.code
                        languagePicker.close()
                        content.chooseLanguage(code)
                    }
                }
            }
        }
    }
}
