import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Parvel.App

// The reasoning row: a menu of the options the provider and model take, or
// a muted "Off" where reasoning cannot be changed.
ColumnLayout {
    id: section
    property ModelParametersFormModel form: null
    readonly property var t: AppLocalizations.texts
    spacing: 8

    function optionLabel(option) {
        const keys = { off: "reasoningOff", low: "reasoningLow", medium: "reasoningMedium",
                       high: "reasoningHigh", on: "reasoningOn" }
        return keys[option] ? (t[keys[option]] ?? option) : option
    }

    ParamSectionLabel { text: section.t.reasoningMode ?? "" }
    ParamCard {
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            ParamRowText {
                Layout.fillWidth: true
                title: section.t.reasoningMode ?? ""
                description: section.form ? section.form.reasoningDescription : ""
                glyph: Component {
                    ThinkBrainIcon { size: 22; width: 22; height: 22; active: true; color: ThemeProvider.theme.primary }
                }
                ToolButton {
                    objectName: "reasoningHelpButton"
                    implicitWidth: 28
                    implicitHeight: 28
                    text: "ⓘ"
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                    ToolTip.visible: hovered
                    ToolTip.text: section.t.reasoningMode ?? ""
                    onClicked: helpDialog.open()
                }
            }
            ComboBox {
                id: menu
                objectName: "reasoningMenu"
                visible: section.form !== null && section.form.reasoningOptions.length > 0
                // Each option shown by its name, in the closed box and in the open list alike.
                model: section.form ? section.form.reasoningOptions.map(o => ({ value: o, label: section.optionLabel(o) })) : []
                textRole: "label"
                valueRole: "value"
                currentIndex: section.form ? section.form.reasoningOptions.indexOf(section.form.reasoningValue) : -1
                onActivated: function(index) { if (section.form) section.form.setField("reasoning", model[index].value) }
            }
            Text {
                font: ThemeProvider.theme.font
                visible: !menu.visible
                text: section.t.off ?? "Off"
                color: ThemeProvider.theme.onSurfaceVariant
            }
        }
    }
    ThemedDialog {
        id: helpDialog
        title: section.t.reasoningMode ?? ""
        standardButtons: Dialog.Ok
        Text {
            font: ThemeProvider.theme.font
            width: 320
            wrapMode: Text.Wrap
            text: section.t.reasoningHelp ?? ""
            color: ThemeProvider.theme.onSurface
        }
    }
}
