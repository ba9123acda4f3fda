import QtQuick
import QtQuick.Controls
import Parvel.App

// The app's own dialog for choosing files and folders, and where to save one.
// Its answers are what Qt's FileDialog gives (selectedFile, selectedFiles,
// selectedFolder as file URLs, then accepted(); rejected() when cancelled),
// opened with open(). A click selects, a double click opens a folder or takes
// a file; the path bar only moves between folders and never touches the name.
Popup {
    id: dialog
    enum FileMode { OpenFile, OpenFiles, SaveFile, OpenFolder }
    property int fileMode: AppFileDialog.OpenFile
    property string title: ""
    property var nameFilters: []
    // Where it opens; when empty, the folder of the last choice made in a file
    // dialog, else the home folder (also when it is gone).
    property url currentFolder
    property url selectedFile
    property var selectedFiles: []
    property url selectedFolder
    // The accept button's text; by default "Open", "Save" or "Choose".
    property string acceptLabel: ""
    signal accepted()
    signal rejected()

    // A round icon button of the path bar, in the dialog's own colours.
    component PathButton: Rectangle {
        id: pathButton
        property string icon: ""
        property string tooltip: ""
        signal clicked()
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        width: 32
        height: 32
        radius: 16
        color: pathHover.hovered ? Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                           ThemeProvider.theme.onSurface.b, 0.10)
                                 : "transparent"
        AppIcon {
            anchors.centerIn: parent
            name: pathButton.icon
            size: 20
            color: ThemeProvider.theme.onSurface
        }
        HoverHandler { id: pathHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: pathButton.clicked() }
        KeyTap { onActivated: pathButton.clicked() }
        ToolTip.visible: pathHover.hovered && pathButton.tooltip.length > 0
        ToolTip.text: pathButton.tooltip
        ToolTip.delay: 600
    }

    readonly property bool saving: fileMode === AppFileDialog.SaveFile
    readonly property bool choosingFolder: fileMode === AppFileDialog.OpenFolder
    readonly property var texts: AppLocalizations.current
    property var picked: []
    property bool answered: false
    property string replaceAsked: ""

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    width: Math.min(parent ? parent.width - 48 : 640, 680)
    height: Math.min(parent ? parent.height - 48 : 520, 560)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    padding: 20
    background: DialogSurface {}
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    function defaultTitle() {
        if (dialog.saving) return texts.text("fileDialogTitleSave")
        if (dialog.choosingFolder) return texts.text("fileDialogTitleFolder")
        return texts.text(dialog.fileMode === AppFileDialog.OpenFiles ? "fileDialogTitleOpenMany" : "fileDialogTitleOpen")
    }
    function defaultAccept() {
        if (dialog.saving) return texts.text("save")
        if (dialog.choosingFolder) return texts.text("fileDialogChoose")
        return texts.text("fileDialogOpen")
    }
    function finish(ok) {
        dialog.answered = true
        // The next dialog without a folder of its own opens where this choice was made.
        if (ok) browser.rememberFolder(browser.folder)
        dialog.close()
        if (ok) dialog.accepted()
        else dialog.rejected()
    }
    function openEntry(url, isFolder) {
        if (isFolder) {
            browser.folder = url
            return
        }
        if (dialog.saving) {
            nameField.text = browser.fileNameOf(url)
            accept()
            return
        }
        dialog.picked = [url]
        accept()
    }
    function togglePick(url, many) {
        const list = dialog.picked.slice()
        const at = list.findIndex(u => u.toString() === url.toString())
        if (!many) {
            dialog.picked = [url]
            return
        }
        if (at >= 0) list.splice(at, 1)
        else list.push(url)
        dialog.picked = list
    }
    function isPicked(url) {
        return dialog.picked.some(u => u.toString() === url.toString())
    }
    function accept() {
        if (dialog.saving) {
            const name = nameField.text.trim()
            if (browser.nameProblem(name).length > 0) return
            const target = browser.urlFor(name)
            if (browser.isFolder(target)) {
                browser.folder = target
                nameField.text = ""
                return
            }
            if (browser.exists(target) && dialog.replaceAsked !== target.toString()) {
                dialog.replaceAsked = target.toString()
                return
            }
            dialog.selectedFile = target
            dialog.selectedFiles = [target]
            finish(true)
            return
        }
        if (dialog.choosingFolder) {
            const chosen = dialog.picked.length > 0 ? dialog.picked[0] : browser.folder
            dialog.selectedFolder = chosen
            dialog.selectedFile = chosen
            dialog.selectedFiles = [chosen]
            finish(true)
            return
        }
        if (dialog.picked.length === 1 && browser.isFolder(dialog.picked[0])) {
            browser.folder = dialog.picked[0]
            return
        }
        const files = dialog.picked.filter(u => !browser.isFolder(u))
        if (files.length === 0) return
        dialog.selectedFiles = files
        dialog.selectedFile = files[0]
        finish(true)
    }

    onAboutToShow: {
        dialog.answered = false
        dialog.picked = []
        dialog.replaceAsked = ""
        const own = dialog.currentFolder.toString().length > 0 ? dialog.currentFolder : browser.rememberedFolder()
        const start = dialog.saving && dialog.selectedFile.toString().length > 0 && !browser.isFolder(dialog.selectedFile)
                      ? dialog.selectedFile : own
        browser.folder = start
        browser.refresh()
        nameField.text = dialog.saving ? browser.fileNameOf(dialog.selectedFile) : ""
        if (dialog.saving) nameField.forceActiveFocus()
        else entries.forceActiveFocus()
    }
    onClosed: if (!dialog.answered) dialog.rejected()

    FileBrowserModel {
        id: browser
        objectName: "fileDialogBrowser"
        nameFilters: dialog.nameFilters
        foldersOnly: dialog.choosingFolder
        onFolderChanged: { dialog.picked = []; dialog.replaceAsked = ""; entries.currentIndex = -1 }
    }

    contentItem: Item {
        Keys.onReturnPressed: dialog.accept()
        Keys.onEnterPressed: dialog.accept()

        Text {
            id: heading
            width: parent.width
            text: dialog.title.length > 0 ? dialog.title : dialog.defaultTitle()
            elide: Text.ElideRight
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleMedium
            font.weight: Font.Bold
            color: ThemeProvider.theme.onSurface
        }

        // The path bar: up, home, then each folder from the root down.
        Row {
            id: pathBar
            anchors.top: heading.bottom
            anchors.topMargin: 12
            width: parent.width
            height: 36
            spacing: 4
            PathButton {
                objectName: "fileDialogUp"
                icon: "arrow_upward"
                tooltip: dialog.texts.text("fileDialogUp")
                onClicked: browser.goUp()
            }
            PathButton {
                objectName: "fileDialogHome"
                icon: "home"
                tooltip: dialog.texts.text("fileDialogHome")
                onClicked: browser.goHome()
            }
            ListView {
                id: crumbBar
                width: pathBar.width - x
                height: parent.height
                orientation: ListView.Horizontal
                clip: true
                spacing: 2
                model: browser.crumbs
                onCountChanged: positionViewAtEnd()
                delegate: Row {
                    required property var modelData
                    required property int index
                    height: crumbBar.height
                    AppIcon {
                        visible: index > 1
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron_right"
                        size: 18
                        color: ThemeProvider.theme.onSurfaceVariant
                    }
                    Rectangle {
                        objectName: "fileDialogCrumb"
                        anchors.verticalCenter: parent.verticalCenter
                        width: crumbText.implicitWidth + 16
                        height: 30
                        radius: 15
                        color: crumbHover.hovered ? Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g,
                                                            ThemeProvider.theme.primary.b, 0.12)
                                                  : "transparent"
                        Text {
                            id: crumbText
                            anchors.centerIn: parent
                            text: modelData.name
                            font.family: ThemeProvider.theme.fontFamily
                            font.pixelSize: ThemeProvider.theme.bodyMedium
                            font.weight: index === crumbBar.count - 1 ? Font.DemiBold : Font.Normal
                            color: ThemeProvider.theme.onSurface
                        }
                        HoverHandler { id: crumbHover; cursorShape: Qt.PointingHandCursor }
                        TapHandler { onTapped: browser.folder = modelData.url }
                        KeyTap { onActivated: browser.folder = modelData.url }
                    }
                }
            }
        }

        Rectangle {
            id: listFrame
            anchors.top: pathBar.bottom
            anchors.topMargin: 8
            anchors.bottom: footer.top
            anchors.bottomMargin: 12
            width: parent.width
            radius: 12
            color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                           ThemeProvider.theme.onSurface.b, 0.04)
            border.width: 1
            border.color: ThemeProvider.theme.outlineVariant
            clip: true

            // The list holds the focus from the moment the dialog opens: its
            // ring says so before any row is current.
            FocusRing {
                target: listFrame
                radius: listFrame.radius
                spread: -1
                visible: entries.activeFocus && KeyboardFocus.shown
                z: 1
            }

            ListView {
                id: entries
                objectName: "fileDialogList"
                anchors.fill: parent
                anchors.margins: 4
                model: browser
                boundsBehavior: Flickable.StopAtBounds
                keyNavigationEnabled: true
                activeFocusOnTab: true
                ScrollBar.vertical: ScrollBar {}
                Keys.onReturnPressed: if (currentItem) dialog.openEntry(currentItem.fileUrl, currentItem.isFolder)
                // Space picks the current entry (or adds it, when several may be picked).
                Keys.onSpacePressed: {
                    if (!currentItem) return
                    if (dialog.saving && !currentItem.isFolder) nameField.text = currentItem.fileName
                    else if (!dialog.saving) dialog.togglePick(currentItem.fileUrl, dialog.fileMode === AppFileDialog.OpenFiles)
                }
                Keys.onBackPressed: browser.goUp()
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Backspace || (event.key === Qt.Key_Up && (event.modifiers & Qt.AltModifier))) {
                        browser.goUp()
                        event.accepted = true
                    }
                }
                currentIndex: -1
                highlightFollowsCurrentItem: false
                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string fileName
                    required property url fileUrl
                    required property bool isFolder
                    required property string sizeText
                    required property string modifiedText
                    objectName: "fileDialogEntry"
                    width: entries.width - 8
                    height: 40
                    radius: 8
                    readonly property bool picked: dialog.isPicked(row.fileUrl)
                    border.width: entries.activeFocus && ListView.isCurrentItem ? 1 : 0
                    border.color: ThemeProvider.theme.primary
                    color: picked ? Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g,
                                            ThemeProvider.theme.primary.b, 0.18)
                                  : rowHover.hovered ? Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                                               ThemeProvider.theme.onSurface.b, 0.06)
                                                     : "transparent"
                    AppIcon {
                        id: kind
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.isFolder ? "folder" : "description"
                        size: 20
                        color: row.isFolder ? ThemeProvider.theme.primary : ThemeProvider.theme.onSurfaceVariant
                    }
                    Text {
                        anchors.left: kind.right
                        anchors.leftMargin: 10
                        anchors.right: details.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.fileName
                        elide: Text.ElideMiddle
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.bodyMedium
                        color: ThemeProvider.theme.onSurface
                    }
                    Text {
                        id: details
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.sizeText.length > 0 ? row.sizeText + "  ·  " + row.modifiedText : row.modifiedText
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.labelSmall
                        color: ThemeProvider.theme.onSurfaceVariant
                    }
                    HoverHandler { id: rowHover }
                    TapHandler {
                        acceptedModifiers: Qt.NoModifier
                        onTapped: {
                            entries.currentIndex = row.index
                            if (dialog.saving && !row.isFolder) nameField.text = row.fileName
                            else dialog.togglePick(row.fileUrl, false)
                        }
                        onDoubleTapped: dialog.openEntry(row.fileUrl, row.isFolder)
                    }
                    // Ctrl+click adds to the files picked, or takes one back.
                    TapHandler {
                        acceptedModifiers: Qt.ControlModifier
                        onTapped: {
                            entries.currentIndex = row.index
                            if (!dialog.saving) dialog.togglePick(row.fileUrl, dialog.fileMode === AppFileDialog.OpenFiles)
                        }
                    }
                }
            }
            Text {
                objectName: "fileDialogEmpty"
                anchors.centerIn: parent
                visible: browser.count === 0
                text: browser.readable ? dialog.texts.text("fileDialogEmpty") : dialog.texts.text("fileDialogUnreadable")
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                color: ThemeProvider.theme.onSurfaceVariant
            }
        }

        Column {
            id: footer
            anchors.bottom: parent.bottom
            width: parent.width
            spacing: 10

            Row {
                visible: dialog.saving
                width: parent.width
                spacing: 10
                Text {
                    id: nameLabel
                    anchors.verticalCenter: parent.verticalCenter
                    text: dialog.texts.text("fileDialogNameLabel")
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                    color: ThemeProvider.theme.onSurface
                }
                TextField {
                    id: nameField
                    objectName: "fileDialogName"
                    width: parent.width - nameLabel.width - 10
                    leftPadding: 12
                    selectByMouse: true
                    onTextChanged: dialog.replaceAsked = ""
                    onAccepted: dialog.accept()
                }
            }
            Text {
                objectName: "fileDialogNotice"
                width: parent.width
                visible: text.length > 0
                wrapMode: Text.Wrap
                text: {
                    if (!dialog.saving) return ""
                    if (browser.nameProblem(nameField.text) === "slash") return dialog.texts.text("fileDialogBadName")
                    if (dialog.replaceAsked.length > 0)
                        return dialog.texts.format("fileDialogReplace", { name: nameField.text.trim() })
                    return ""
                }
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.error
            }
            Item {
                width: parent.width
                height: acceptButton.height
                ComboBox {
                    id: filterBox
                    objectName: "fileDialogFilter"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(parent.width - buttons.width - 16, 300)
                    visible: !dialog.choosingFolder && dialog.nameFilters.length > 1
                    model: dialog.nameFilters
                    onActivated: index => browser.filterIndex = index
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - buttons.width - 16
                    visible: !dialog.choosingFolder && dialog.nameFilters.length === 1
                    text: dialog.nameFilters.length === 1 ? dialog.nameFilters[0] : ""
                    elide: Text.ElideRight
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    color: ThemeProvider.theme.onSurfaceVariant
                }
                Row {
                    id: buttons
                    anchors.right: parent.right
                    spacing: 8
                    Button {
                        objectName: "fileDialogCancel"
                        text: dialog.texts.text("cancel")
                        flat: true
                        onClicked: dialog.finish(false)
                    }
                    Button {
                        id: acceptButton
                        objectName: "fileDialogAccept"
                        text: dialog.acceptLabel.length > 0 ? dialog.acceptLabel : dialog.defaultAccept()
                        highlighted: true
                        enabled: dialog.saving ? browser.nameProblem(nameField.text).length === 0
                                               : dialog.choosingFolder || dialog.picked.length > 0
                        onClicked: dialog.accept()
                    }
                }
            }
        }
    }
}
