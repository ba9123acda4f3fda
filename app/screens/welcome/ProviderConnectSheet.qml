import QtQuick
import QtQuick.Controls
import Parvel.App

// The sheet that connects one local model server: found servers, address, port,
// key, a status line and "Connect". Closing it any other way reports nothing.
Popup {
    id: sheet
    property ProviderConnectModel model: null
    property WizardTone tone: WizardTone {}
    readonly property var t: AppLocalizations.texts

    modal: true
    dim: true
    focus: true
    padding: 22
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(520, (parent ? parent.width : 520) - 32)
    height: Math.min(body.implicitHeight + topPadding + bottomPadding, (parent ? parent.height : 800) * 0.88)
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round((parent ? parent.height : 0) - height)
    onClosed: if (sheet.model) sheet.model.dismiss()
    // The address is typed first; Enter in any field connects.
    onOpened: addressField.focusField()
    function submit() { if (sheet.model && !sheet.model.busy) sheet.model.connectServer() }

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 24
        color: ThemeProvider.theme.dark ? Qt.rgba(0.09, 0.10, 0.13, 1) : Qt.rgba(0.98, 0.98, 0.99, 1)
        border.width: 1
        border.color: sheet.tone.border
    }
    contentItem: Flickable {
        focus: true
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: body
            width: sheet.availableWidth
            spacing: 12
            Rectangle { width: 40; height: 4; radius: 2; color: sheet.tone.border; anchors.horizontalCenter: parent.horizontalCenter }
            Text {
                width: parent.width
                text: sheet.model ? sheet.model.title : ""
                wrapMode: Text.Wrap
                color: sheet.tone.text
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleLarge - 2
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                text: sheet.model ? sheet.model.subtitle : ""
                wrapMode: Text.Wrap
                color: sheet.tone.muted
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
            }
            Text {
                visible: sheet.model ? sheet.model.matches.length > 0 : false
                text: sheet.t.connectSheetFoundHeading ?? ""
                color: sheet.tone.text
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
                font.weight: Font.DemiBold
            }
            Repeater {
                model: sheet.model ? sheet.model.matches : []
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    width: body.width
                    height: 56
                    radius: 14
                    color: matchHover.hovered ? sheet.tone.strongFill : sheet.tone.fill
                    AppIcon { x: 12; anchors.verticalCenter: parent.verticalCenter; name: "wifi"; size: 20; color: ThemeProvider.theme.primary }
                    Column {
                        x: 44
                        width: parent.width - 80
                        anchors.verticalCenter: parent.verticalCenter
                        Text { width: parent.width; elide: Text.ElideRight; text: modelData.title; color: sheet.tone.text; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodyMedium }
                        Text { width: parent.width; elide: Text.ElideRight; text: modelData.subtitle; color: sheet.tone.muted; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodySmall }
                    }
                    AppIcon { anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter; name: "arrow_forward"; size: 18; color: sheet.tone.muted }
                    HoverHandler { id: matchHover; cursorShape: Qt.PointingHandCursor }
                    TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: sheet.model.applyServer(index) }
                    KeyTap { radius: 14; onActivated: sheet.model.applyServer(index) }
                }
            }
            Row {
                visible: sheet.model ? sheet.model.foundOnWifi : false
                spacing: 6
                AppIcon { name: "check_circle"; size: 18; color: AppPalette.success; anchors.verticalCenter: parent.verticalCenter }
                Text { text: sheet.t.connectSheetFoundConfirm ?? ""; color: AppPalette.success; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodySmall + 1; anchors.verticalCenter: parent.verticalCenter }
            }
            WizardTextField {
                id: addressField
                width: parent.width
                label: sheet.t.connectSheetAddress ?? ""
                placeholder: "http://192.168.1.10"
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText
                found: sheet.model ? sheet.model.foundOnWifi : false
                text: sheet.model ? sheet.model.address : ""
                onEdited: function(text) { sheet.model.address = text }
            }
            WizardTextField {
                width: parent.width
                label: sheet.t.connectSheetPort ?? ""
                inputMethodHints: Qt.ImhDigitsOnly
                found: sheet.model ? sheet.model.foundOnWifi : false
                text: sheet.model ? sheet.model.port : ""
                onEdited: function(text) { sheet.model.port = text }
            }
            WizardTextField {
                width: parent.width
                label: sheet.model && sheet.model.keyRequired ? (sheet.t.connectSheetApiKey ?? "") : (sheet.t.connectSheetApiKeyOptional ?? "")
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                echoMode: sheet.model && sheet.model.keyHidden ? TextInput.Password : TextInput.Normal
                text: sheet.model ? sheet.model.apiKey : ""
                onEdited: function(text) { sheet.model.apiKey = text }
                AppIcon {
                    name: sheet.model && sheet.model.keyHidden ? "visibility" : "visibility_off"
                    size: 20
                    color: sheet.tone.muted
                    Accessible.name: sheet.t.connectSheetShowKey ?? ""
                    TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: sheet.model.keyHidden = !sheet.model.keyHidden }
                    KeyTap { radius: 10; onActivated: sheet.model.keyHidden = !sheet.model.keyHidden }
                }
            }
            SecretStoreNotice { width: parent.width }
            Text {
                visible: sheet.model ? sheet.model.statusText.length > 0 : false
                width: parent.width
                text: sheet.model ? sheet.model.statusText : ""
                wrapMode: Text.Wrap
                color: sheet.model && sheet.model.statusSuccess ? AppPalette.mint : ThemeProvider.theme.error
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
            }
            ChatButton {
                visible: sheet.model ? sheet.model.keyConfirmationNeeded : false
                width: parent.width
                kind: "outlined"
                danger: true
                text: sheet.t.connectSheetSendKeyAnyway ?? ""
                onClicked: sheet.model.confirmKeyOverHttp()
            }
            Rectangle {
                objectName: "connectSheetButton"
                width: parent.width
                height: 46
                radius: 23
                color: ThemeProvider.theme.primary
                opacity: sheet.model && sheet.model.busy ? 0.6 : 1
                Text {
                    anchors.centerIn: parent
                    visible: !(sheet.model && sheet.model.busy)
                    text: sheet.t.connectSheetConnect ?? ""
                    color: ThemeProvider.theme.onPrimary
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium + 1
                    font.weight: Font.DemiBold
                }
                WizardSpinner {
                    anchors.centerIn: parent
                    visible: sheet.model ? sheet.model.busy : false
                    color: ThemeProvider.theme.onPrimary
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                // A plain tap handler only watches the press, and a handler under the
                // modal sheet (the page's "Continue") may then take it: every tap target
                // of the sheet takes its press for itself.
                TapHandler {
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    enabled: sheet.model ? !sheet.model.busy : false
                    onTapped: sheet.model.connectServer()
                }
                KeyTap {
                    enabled: sheet.model ? !sheet.model.busy : false
                    radius: 23
                    onActivated: sheet.submit()
                }
            }
        }
    }
}
