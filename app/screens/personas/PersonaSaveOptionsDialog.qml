import QtQuick
import QtQuick.Controls
import Parvel.App

// The last step before a generated persona is stored: its name, voice,
// preferred model and accent colour. Save stores it through the generator.
Popup {
    id: dialog
    property PersonaGeneratorModel generator: null
    readonly property var t: AppLocalizations.texts
    readonly property bool dark: ThemeProvider.theme.dark
    readonly property color primary: ThemeProvider.theme.primary

    // Over the whole window, never taller than it: the buttons stay in view
    // and the options above them scroll.
    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    width: Math.min(400, (parent ? parent.width : 400) - 40)
    height: Math.min(body.implicitHeight + buttons.height + 12 + topPadding + bottomPadding,
                     (parent ? parent.height : 800) - 40)
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    onOpened: nameField.forceActiveFocus()

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 24
        color: ThemeProvider.theme.surfaceContainerHigh
        border.width: 1
        border.color: Qt.rgba(ThemeProvider.theme.outline.r, ThemeProvider.theme.outline.g, ThemeProvider.theme.outline.b, 0.14)
    }

    component OptionRow: Rectangle {
        id: optionRow
        property string title: ""
        property string subtitle: ""
        property bool clearable: false
        property string clearTip: ""
        signal tapped()
        signal cleared()
        width: parent ? parent.width : 0
        height: 58
        radius: 14
        color: rowHover.hovered ? Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                          ThemeProvider.theme.onSurface.b, 0.06) : "transparent"
        Column {
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.right: trailing.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                width: parent.width
                text: optionRow.title
                elide: Text.ElideRight
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                color: ThemeProvider.theme.onSurface
            }
            Text {
                width: parent.width
                text: optionRow.subtitle
                elide: Text.ElideRight
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.onSurfaceVariant
            }
        }
        Row {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Item {
                visible: optionRow.clearable
                width: 28; height: 28
                AppIcon { anchors.centerIn: parent; name: "close"; size: 16; color: ThemeProvider.theme.onSurfaceVariant }
                TapHandler { onTapped: optionRow.cleared() }
                ToolTipArea { text: optionRow.clearTip }
            }
            AppIcon { name: "arrow_drop_down"; size: 22; color: ThemeProvider.theme.onSurfaceVariant }
        }
        HoverHandler { id: rowHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: optionRow.tapped() }
    }

    component ChoiceRow: Rectangle {
        id: choice
        property string title: ""
        property string subtitle: ""
        property bool chosen: false
        property string leading: ""
        property color leadingColor: ThemeProvider.theme.onSurfaceVariant
        signal picked()
        width: parent ? parent.width : 0
        height: subtitle.length > 0 ? 52 : 42
        radius: 12
        color: choiceHover.hovered ? Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                             ThemeProvider.theme.onSurface.b, 0.06) : "transparent"
        AppIcon {
            id: lead
            visible: choice.leading.length > 0
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            name: choice.leading
            size: 20
            color: choice.leadingColor
        }
        Column {
            anchors.left: lead.visible ? lead.right : parent.left
            anchors.leftMargin: 10
            anchors.right: mark.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            Text {
                width: parent.width
                text: choice.title
                elide: Text.ElideRight
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                color: ThemeProvider.theme.onSurface
            }
            Text {
                visible: choice.subtitle.length > 0
                width: parent.width
                text: choice.subtitle
                elide: Text.ElideRight
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.labelSmall
                color: ThemeProvider.theme.onSurfaceVariant
            }
        }
        AppIcon {
            id: mark
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            name: choice.chosen ? "check" : ""
            size: 18
            color: dialog.primary
        }
        HoverHandler { id: choiceHover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: choice.picked() }
    }

    contentItem: Item {
    Flickable {
        id: scroller
        objectName: "saveOptionsScroll"
        width: parent.width
        height: parent.height - buttons.height - 12
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
        Column {
            id: body
            width: parent.width
            spacing: 12
            Text {
                text: dialog.t.savePersona ?? ""
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleMedium
                font.bold: true
                color: ThemeProvider.theme.onSurface
            }
            TextField {
                id: nameField
                objectName: "saveOptionsName"
                width: parent.width
                text: dialog.generator ? dialog.generator.saveName : ""
                onTextEdited: if (dialog.generator) dialog.generator.saveName = text
                placeholderText: dialog.t.promptNameHint ?? ""
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
                color: ThemeProvider.theme.onSurface
                inputMethodHints: Qt.ImhNoPredictiveText
                Keys.onReturnPressed: dialog.confirm()
            }
            OptionRow {
                objectName: "saveOptionsVoice"
                title: dialog.t.personaKokoroVoiceLabel ?? ""
                subtitle: dialog.generator ? dialog.generator.speakerName : ""
                onTapped: voiceSheet.open()
            }
            OptionRow {
                objectName: "saveOptionsModel"
                title: dialog.t.preferredModelLabel ?? ""
                subtitle: dialog.generator ? dialog.generator.modelSubtitle : ""
                clearable: dialog.generator ? dialog.generator.hasModel : false
                clearTip: dialog.t.preferredModelAny ?? ""
                onTapped: modelSheet.open()
                onCleared: dialog.generator.clearModel()
            }
            Text {
                text: dialog.t.accentColorLabel ?? ""
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.labelMedium
                font.weight: Font.DemiBold
                color: ThemeProvider.theme.onSurfaceVariant
            }
            Flow {
                objectName: "saveOptionsColors"
                width: parent.width
                spacing: 8
                Rectangle {
                    width: 40; height: 40; radius: 20
                    color: ThemeProvider.theme.surfaceContainerHighest
                    border.width: 1
                    border.color: ThemeProvider.theme.outlineVariant
                    AppIcon {
                        anchors.centerIn: parent
                        name: dialog.generator && !dialog.generator.hasColor ? "check" : "auto_awesome"
                        size: 18
                        color: dialog.primary
                    }
                    TapHandler { onTapped: dialog.generator.clearColor() }
                }
                Repeater {
                    model: dialog.generator ? dialog.generator.accentColors : []
                    delegate: Rectangle {
                        required property color modelData
                        readonly property bool chosen: dialog.generator.hasColor && Qt.colorEqual(dialog.generator.color, modelData)
                        width: 40; height: 40; radius: 20
                        color: modelData
                        border.width: chosen ? 3 : 0
                        border.color: ThemeProvider.theme.onSurface
                        AppIcon { visible: parent.chosen; anchors.centerIn: parent; name: "check"; size: 18; color: ThemeProvider.theme.onPrimary }
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        TapHandler { onTapped: dialog.generator.chooseColor(parent.modelData) }
                    }
                }
            }
        }
    }
    Item {
        id: buttons
        anchors.bottom: parent.bottom
        width: parent.width
        height: 40
        ChatButton {
            objectName: "saveOptionsCancel"
            anchors.left: parent.left
            text: dialog.t.cancel ?? ""
            onClicked: dialog.close()
        }
        ChatButton {
            objectName: "saveOptionsSave"
            anchors.right: parent.right
            kind: "filled"
            text: dialog.t.save ?? ""
            onClicked: dialog.confirm()
        }
    }
    }

    function confirm() {
        if (dialog.generator && dialog.generator.confirmSave()) dialog.close()
    }

    // The voice and model choices, each a list over the dialog.
    Popup {
        id: voiceSheet
        modal: true
        padding: 12
        width: dialog.width
        height: Math.min(voiceList.contentHeight + 60, (dialog.parent ? dialog.parent.height : 800) * 0.55)
        x: 0
        y: Math.round((dialog.height - height) / 2)
        background: Rectangle { radius: 20; color: ThemeProvider.theme.surfaceContainerHighest }
        contentItem: Column {
            spacing: 6
            Text {
                text: dialog.t.personaKokoroVoicePickerTitle ?? ""
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleSmall
                font.bold: true
                color: ThemeProvider.theme.onSurface
            }
            ListView {
                id: voiceList
                width: parent.width
                height: voiceSheet.availableHeight - 30
                clip: true
                model: dialog.generator ? dialog.generator.speakers : []
                delegate: ChoiceRow {
                    required property var modelData
                    width: voiceList.width
                    title: modelData.name
                    subtitle: modelData.code
                    leading: modelData.gender === "female" ? "face_3" : "face"
                    leadingColor: modelData.gender === "female" ? ThemeProvider.theme.tertiary : ThemeProvider.theme.primary
                    chosen: dialog.generator.speakerId === modelData.id
                    onPicked: { dialog.generator.speakerId = modelData.id; voiceSheet.close() }
                }
            }
        }
    }
    Popup {
        id: modelSheet
        modal: true
        padding: 12
        width: dialog.width
        height: Math.min(modelColumn.implicitHeight + 30, (dialog.parent ? dialog.parent.height : 800) * 0.55)
        x: 0
        y: Math.round((dialog.height - height) / 2)
        background: Rectangle { radius: 20; color: ThemeProvider.theme.surfaceContainerHighest }
        contentItem: Flickable {
            contentHeight: modelColumn.implicitHeight
            clip: true
            Column {
                id: modelColumn
                width: parent.width
                spacing: 4
                Text {
                    text: dialog.t.preferredModelLabel ?? ""
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleSmall
                    font.bold: true
                    color: ThemeProvider.theme.onSurface
                }
                ChoiceRow {
                    title: dialog.t.preferredModelAny ?? ""
                    chosen: dialog.generator ? !dialog.generator.hasModel : true
                    onPicked: { dialog.generator.clearModel(); modelSheet.close() }
                }
                Text {
                    visible: dialog.generator && dialog.generator.serverModels.length > 0
                    topPadding: 8
                    text: dialog.generator ? dialog.generator.serverSectionLabel : ""
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.labelMedium
                    color: ThemeProvider.theme.onSurfaceVariant
                }
                Repeater {
                    model: dialog.generator ? dialog.generator.serverModels : []
                    delegate: ChoiceRow {
                        required property var modelData
                        title: modelData.title
                        subtitle: modelData.subtitle
                        chosen: dialog.generator.hasModel && dialog.generator.modelId === modelData.id
                        onPicked: { dialog.generator.chooseModel(modelData.kind, modelData.id); modelSheet.close() }
                    }
                }
                Text {
                    visible: dialog.generator && dialog.generator.onDeviceModels.length > 0
                    topPadding: 8
                    text: AppLocalizations.texts.onDeviceProviderLabel
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.labelMedium
                    color: ThemeProvider.theme.onSurfaceVariant
                }
                Repeater {
                    model: dialog.generator ? dialog.generator.onDeviceModels : []
                    delegate: ChoiceRow {
                        required property var modelData
                        title: modelData.title
                        subtitle: modelData.subtitle
                        chosen: dialog.generator.hasModel && dialog.generator.modelId === modelData.id
                        onPicked: { dialog.generator.chooseModel(modelData.kind, modelData.id); modelSheet.close() }
                    }
                }
            }
        }
    }
}
