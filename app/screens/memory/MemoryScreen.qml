import QtQuick
import QtQuick.Controls
import Parvel.App

// The Memories page: the three memory switches, search and filters, the
// stored notes as cards, and adding, editing, moving and deleting them one by
// one or in bulk. `embedded` is the settings pane form; otherwise a page.
GlassSettingsScaffold {
    id: screen
    objectName: "memoryScreen"
    property SettingsProvider settingsProvider: null
    title: memories.title
    hasActions: true

    readonly property bool wide: width >= 760
    readonly property color muted: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                           ThemeProvider.theme.onSurface.b, 0.62)
    readonly property MemoryScreenModel model: memories
    // The header's round buttons: on the plain page in the settings pane (the
    // page's colours); on the page form, over its glass header's backdrop.
    readonly property var headerOnCanvas: embedded ? true : undefined

    // A theme role name ("primary", "error", ...) or a "#RRGGBB" colour.
    function colorOf(key) {
        if (key.length > 0 && key.charAt(0) === "#") return key
        const c = ThemeProvider.theme[key]
        return c !== undefined ? c : ThemeProvider.theme.secondary
    }
    function tint(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    function text(key) { return AppLocalizations.current.text(key) }

    // The page form's back: out of selection first, then away from the page.
    signal closeRequested()
    onBack: memories.selectionMode ? memories.exitSelection() : screen.closeRequested()

    MemoryScreenModel {
        id: memories
        settingsProvider: screen.settingsProvider
        onFinished: function(operation, ok, message) {
            if (message.length > 0)
                GlassToast.show(ok ? "check" : "error", message, ok ? ThemeProvider.theme.primary : ThemeProvider.theme.error)
        }
    }

    // The header's actions: select, the power chip; in selection mode the bulk actions.
    Row {
        id: actions
        objectName: "memoryHeaderActions"
        z: 2
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: screen.embedded ? 8 : 10
        spacing: 8
        GlassCircleIconButton {
            objectName: "memoryCloseSelection"
            onCanvas: screen.headerOnCanvas
            visible: memories.selectionMode
            diameter: 40
            icon: "close"
            tooltip: screen.text("cancel")
            onClicked: memories.exitSelection()
        }
        GlassCircleIconButton {
            objectName: "memorySelectButton"
            onCanvas: screen.headerOnCanvas
            visible: !memories.selectionMode && memories.totalCount > 0
            diameter: 40
            icon: "checklist"
            tooltip: screen.text("select")
            onClicked: memories.enterSelection("")
        }
        Rectangle {
            objectName: "memoryPowerChip"
            visible: !memories.selectionMode
            height: 40
            width: powerRow.implicitWidth + 20
            radius: 20
            color: screen.tint(ThemeProvider.theme.onSurface, 0.06)
            border.color: screen.tint(ThemeProvider.theme.onSurface, 0.14)
            Row {
                id: powerRow
                anchors.centerIn: parent
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: memories.memoryEnabled ? screen.text("memoryOn") : screen.text("memoryOff")
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.labelLarge
                }
                Switch {
                    objectName: "memoryPowerSwitch"
                    anchors.verticalCenter: parent.verticalCenter
                    checked: memories.memoryEnabled
                    onToggled: memories.memoryEnabled = checked
                }
            }
            TapHandler { onTapped: memories.memoryEnabled = !memories.memoryEnabled }
        }
        GlassCircleIconButton {
            objectName: "memoryBulkScope"
            onCanvas: screen.headerOnCanvas
            visible: memories.selectionMode
            diameter: 40
            icon: "visibility"
            tooltip: screen.text("memoryChangeVisibility")
            opacity: memories.selectedCount > 0 ? 1 : 0.35
            tapEnabled: memories.selectedCount > 0
            onClicked: pickers.pickScope(screen.text("memoryChangeVisibility"),
                                         AppLocalizations.current.format("nSelected", { count: memories.selectedCount }),
                                         "", "", function(scope, persona) { memories.bulkChangeScope(scope, persona) })
        }
        GlassCircleIconButton {
            objectName: "memoryBulkCategory"
            onCanvas: screen.headerOnCanvas
            visible: memories.selectionMode
            diameter: 40
            icon: "drive_file_move"
            tooltip: screen.text("moveCategoryTooltip")
            opacity: memories.selectedCount > 0 ? 1 : 0.35
            tapEnabled: memories.selectedCount > 0
            onClicked: pickers.pickCategory(function(key) { memories.bulkMoveCategory(key) })
        }
        GlassCircleIconButton {
            objectName: "memoryBulkDelete"
            onCanvas: screen.headerOnCanvas
            visible: memories.selectionMode
            diameter: 40
            icon: "delete"
            tooltip: screen.text("delete")
            iconColor: memories.selectedCount > 0 ? ThemeProvider.theme.error : screen.tint(ThemeProvider.theme.onSurface, 0.54)
            tapEnabled: memories.selectedCount > 0
            onClicked: pickers.confirmDelete(memories.selectedIds())
        }
    }

    LinearProgress {
        objectName: "memoryLoading"
        visible: memories.loading
        anchors.centerIn: parent
        width: 160
        indeterminate: true
    }

    ListView {
        id: list
        objectName: "memoryList"
        visible: !memories.loading
        anchors.fill: parent
        anchors.topMargin: screen.embedded ? 0 : 8
        clip: true
        spacing: 10
        model: memories
        // No current card: a view with one gives it the focus whenever the
        // filtered rows change, which took it from the search field mid-word.
        currentIndex: -1
        // The header grows once the notes are read (search, filters): the page
        // stays at its top until the user scrolls, or the header's first lines
        // slide under the header's buttons.
        property bool userMoved: false
        onMovementStarted: userMoved = true
        function keepTop() { if (!userMoved) Qt.callLater(list.positionViewAtBeginning) }
        header: Column {
            id: top
            onHeightChanged: list.keepTop()
            x: list.contentX + 16 + Math.max(0, (list.width - 32 - width) / 2)
            width: screen.wide ? Math.min(720, list.width - 32) : list.width - 32
            spacing: 12
            topPadding: 56
            bottomPadding: 6
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: screen.text("memoryScreenSubtitle")
                color: screen.muted
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
            Text {
                text: screen.text("settingsTitle")
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleSmall
                font.weight: Font.Bold
            }
            GlassSettingsCard {
                width: parent.width
                Column {
                    width: parent.width
                    GlassSettingsRow {
                        objectName: "memoryRememberMe"
                        icon: "auto_awesome"
                        title: screen.text("rememberMe")
                        subtitle: screen.text("rememberMeSubtitle")
                        hasSwitch: true
                        checked: memories.memoryEnabled
                        onToggled: function(value) { memories.memoryEnabled = value }
                    }
                    GlassSettingsRow {
                        objectName: "memoryPerPersona"
                        showDivider: true
                        icon: "account_circle"
                        title: screen.text("memoryPerPersona")
                        subtitle: screen.text("memoryPerPersonaSubtitle")
                        hasSwitch: true
                        checked: memories.personaMemoryEnabled
                        onToggled: function(value) { memories.personaMemoryEnabled = value }
                    }
                    GlassSettingsRow {
                        objectName: "memoryOnDevice"
                        showDivider: true
                        icon: "memory"
                        title: screen.text("memoryOnDeviceExtraction")
                        subtitle: screen.text("memoryOnDeviceExtractionSubtitle")
                        hasSwitch: true
                        checked: memories.onDeviceExtractionEnabled
                        onToggled: function(value) { memories.onDeviceExtractionEnabled = value }
                    }
                }
            }
            Column {
                visible: memories.totalCount > 0
                width: parent.width
                spacing: 10
                Text {
                    text: screen.text("memoryNotesHeading")
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleSmall
                    font.weight: Font.Bold
                }
                TextField {
                    id: search
                    objectName: "memorySearchField"
                    width: parent.width
                    placeholderText: screen.text("memorySearchHint")
                    leftPadding: 36
                    rightPadding: 36
                    inputMethodHints: Qt.ImhNoPredictiveText
                    onTextChanged: memories.query = text
                    AppIcon {
                        name: "search"
                        size: 20
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        color: screen.muted
                    }
                    AppIcon {
                        objectName: "memorySearchClear"
                        visible: memories.query.length > 0
                        name: "close"
                        size: 20
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        color: screen.muted
                        TapHandler { onTapped: search.text = "" }
                    }
                }
                MemoryChipRow {
                    objectName: "memoryScopeChips"
                    visible: memories.scopeChips.length > 0
                    width: parent.width
                    chips: memories.scopeChips
                    colorOf: screen.colorOf
                    onPicked: function(key) { memories.scopeFilter = key }
                }
                MemoryChipRow {
                    objectName: "memoryCategoryChips"
                    width: parent.width
                    chips: memories.categoryChips
                    colorOf: screen.colorOf
                    onPicked: function(key) { memories.category = key }
                }
                Rectangle {
                    objectName: "memoryOrphanBanner"
                    visible: memories.scopeFilter === "orphaned" && memories.orphanCount > 0
                    width: parent.width
                    height: visible ? bannerColumn.implicitHeight + 24 : 0
                    radius: 16
                    color: screen.tint(ThemeProvider.theme.error, 0.12)
                    border.color: screen.tint(ThemeProvider.theme.error, 0.35)
                    Column {
                        id: bannerColumn
                        x: 12; y: 12
                        width: parent.width - 24
                        spacing: 10
                        Text {
                            width: parent.width
                            wrapMode: Text.WordWrap
                            text: screen.text("memoryOrphanedHint")
                            color: ThemeProvider.theme.onSurface
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodyMedium
                        }
                        Row {
                            spacing: 8
                            Button {
                                objectName: "memoryMakeGlobal"
                                text: screen.text("memoryMakeGlobal")
                                icon.name: "public"
                                onClicked: memories.makeOrphansGlobal()
                            }
                            Button {
                                objectName: "memorySelectOrphans"
                                text: screen.text("select")
                                onClicked: memories.selectOrphans()
                            }
                        }
                    }
                }
                Text {
                    visible: !memories.selectionMode && list.count > 0
                    text: screen.text("memoryMultiSelectTip")
                    color: screen.muted
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                }
            }
            Column {
                objectName: "memoryEmptyState"
                visible: list.count === 0
                width: parent.width
                topPadding: 32
                spacing: 8
                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: memories.emptyIcon
                    size: 52
                    opacity: 0.35
                    color: ThemeProvider.theme.onSurface
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: memories.emptyTitle
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleMedium
                    font.weight: Font.Bold
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: memories.emptyText
                    color: screen.muted
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                }
            }
        }
        footer: Item { width: 1; height: 100 }
        delegate: MemoryCard {
            x: 16 + Math.max(0, (list.width - 32 - width) / 2)
            width: screen.wide ? Math.min(720, list.width - 32) : list.width - 32
            selectionMode: memories.selectionMode
            colorOf: screen.colorOf
            onTapped: memories.selectionMode ? memories.toggleSelected(memoryId) : pickers.editNote(memoryId, content, category, scope, personaId)
            onLongPressed: memories.selectionMode ? memories.toggleSelected(memoryId) : memories.enterSelection(memoryId)
            onDeleteRequested: pickers.confirmDelete([memoryId])
            onVisibilityTapped: pickers.pickScope(screen.text("memoryVisibility"), content, scope, personaId,
                                                  function(s, p) { memories.changeScope(memoryId, s, p) })
        }
    }

    GlassCircleIconButton {
        objectName: "memoryAddButton"
        visible: !memories.selectionMode && !memories.loading
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        icon: "add"
        prominent: true
        // On the page itself, not over a picture: the plain page's colours.
        onCanvas: true
        tooltip: screen.text("addMemory")
        onClicked: pickers.newNote()
    }

    // Dialogs and pickers, made when first needed.
    MemoryDialogs {
        id: pickers
        model: memories
        colorOf: screen.colorOf
    }
}
