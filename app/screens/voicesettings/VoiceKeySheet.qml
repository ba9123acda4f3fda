import QtQuick
import QtQuick.Controls
import Parvel.App

// The key sheet of a cloud voice ("elevenlabs" or "grok"): an obscured field,
// the privacy note, the check's error, the check button and, when changing a
// stored key, its removal. Only the button checks; an accepted key closes the sheet.
Item {
    id: sheet
    property var modal: null
    property VoiceSettingsModel voice: null
    property string service: "elevenlabs"
    property bool changeExisting: false
    property bool checking: false
    property string error: ""
    readonly property bool eleven: service === "elevenlabs"

    function close() { if (sheet.modal) sheet.modal.finish(undefined) }

    implicitWidth: 560
    implicitHeight: column.implicitHeight + 40

    Component.onDestruction: if (sheet.voice) sheet.voice.keySheetClosed()
    Connections {
        target: sheet.voice
        function onKeyCheckFinished(service, ok, error) {
            if (service !== sheet.service) return
            sheet.checking = false
            if (ok) sheet.close()
            else sheet.error = error
        }
    }

    Column {
        id: column
        x: 20; y: 20
        width: parent.width - 40
        spacing: 12
        Text {
            width: parent.width
            text: AppLocalizations.current.text(sheet.eleven ? "voiceElevenLabsApiKey" : "voiceGrokApiKey")
            wrapMode: Text.Wrap
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleLarge
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            text: AppLocalizations.current.text(sheet.eleven ? "voiceElevenLabsApiKeyHint" : "voiceGrokApiKeyHint")
            wrapMode: Text.Wrap
            color: ThemeProvider.theme.onSurfaceVariant
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall + 1
        }
        TextField {
            id: keyField
            objectName: "voiceKeyField"
            width: parent.width
            placeholderText: AppLocalizations.current.text(sheet.eleven ? "voiceElevenLabsApiKey" : "voiceGrokApiKey")
            echoMode: TextInput.Password
            passwordCharacter: "•"
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
            focus: true
            Component.onCompleted: forceActiveFocus()
        }
        Text {
            width: parent.width
            text: AppLocalizations.current.text(sheet.eleven ? "voiceElevenLabsPrivacy" : "voiceGrokPrivacy")
            wrapMode: Text.Wrap
            color: ThemeProvider.theme.onSurfaceVariant
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
        }
        Text {
            objectName: "voiceKeyError"
            visible: sheet.error.length > 0
            width: parent.width
            text: sheet.error
            wrapMode: Text.Wrap
            color: ThemeProvider.theme.error
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
        }
        Button {
            objectName: "voiceKeyCheck"
            width: parent.width
            height: 48
            highlighted: true
            enabled: !sheet.checking && sheet.voice !== null
            text: sheet.checking ? "" : AppLocalizations.current.text("voiceElevenLabsTestKey")
            BusyIndicator {
                visible: sheet.checking
                running: visible
                anchors.centerIn: parent
                width: 18; height: 18
            }
            onClicked: {
                sheet.checking = true
                sheet.error = ""
                sheet.voice.checkKey(sheet.service, keyField.text)
            }
        }
        Button {
            objectName: "voiceKeyRemove"
            visible: sheet.changeExisting && sheet.voice !== null && sheet.voice.hasKey(sheet.service)
            width: parent.width
            flat: true
            text: AppLocalizations.current.text("voiceElevenLabsRemoveKey")
            onClicked: {
                sheet.voice.removeKey(sheet.service)
                sheet.close()
            }
        }
    }
}
