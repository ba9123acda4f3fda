import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// What happens when the context is full: stop, roll or cut the middle.
ColumnLayout {
    id: fit
    property ModelParametersFormModel form: null
    readonly property var t: AppLocalizations.texts
    readonly property string mode: form ? form.contextFitValue : "off"
    spacing: 6

    ParamRowText {
        Layout.fillWidth: true
        Layout.topMargin: 8
        icon: "sync_alt"
        title: fit.t.contextFitTitle ?? ""
        description: fit.t.contextFitSubtitle ?? ""
    }
    RowLayout {
        Layout.leftMargin: 52
        spacing: 0
        Repeater {
            model: [{ value: "off", key: "contextFitOff" }, { value: "roll", key: "contextFitRoll" },
                    { value: "cutMiddle", key: "contextFitCutMiddle" }]
            delegate: Button {
                required property var modelData
                text: fit.t[modelData.key] ?? modelData.value
                checkable: true
                checked: fit.mode === modelData.value
                onClicked: if (fit.form) fit.form.setField("contextFitMode", modelData.value)
            }
        }
    }
    Text {
        Layout.fillWidth: true
        Layout.leftMargin: 52
        Layout.bottomMargin: 8
        wrapMode: Text.Wrap
        text: fit.mode === "roll" ? (fit.t.contextFitRollHelp ?? "")
            : fit.mode === "cutMiddle" ? (fit.t.contextFitCutMiddleHelp ?? "") : (fit.t.contextFitOffHelp ?? "")
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
        color: ThemeProvider.theme.onSurfaceVariant
    }
}
