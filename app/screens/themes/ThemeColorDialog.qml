import QtQuick
import QtQuick.Controls
import Parvel.App

// "Pick Color": preview, twenty presets, hue, saturation, lightness (and
// alpha where the row allows it) and a hex field. Select hands the colour on.
ChatDialogFrame {
    id: dialog
    objectName: "themeColorDialog"
    property bool showAlpha: false
    property var onChosen: null
    maxWidth: 348
    title: AppLocalizations.current.text("pickColor")

    function ask(initial, alpha, chosen) {
        showAlpha = alpha
        onChosen = chosen
        picker.start(initial)
        hexField.text = picker.hexText
        open()
    }

    ThemeColorDialogModel {
        id: picker
        // Sliders and presets rewrite the field; a submitted text stays as typed.
        onChanged: if (!hexField.activeFocus) hexField.text = hexText
    }

    component SliderRow: Row {
        id: sliderRow
        property string label: ""
        property real from: 0
        property real to: 1
        property real value: 0
        property string trailing: ""
        signal moved(real value)
        width: parent.width
        spacing: 8
        Text {
            width: 84
            anchors.verticalCenter: parent.verticalCenter
            text: sliderRow.label
            elide: Text.ElideRight
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurface
        }
        Slider {
            width: parent.width - 92 - (tail.visible ? tail.width + 8 : 0)
            from: sliderRow.from
            to: sliderRow.to
            value: sliderRow.value
            onMoved: sliderRow.moved(value)
        }
        Text {
            id: tail
            visible: sliderRow.trailing.length > 0
            width: 40
            anchors.verticalCenter: parent.verticalCenter
            text: sliderRow.trailing
            font.pixelSize: ThemeProvider.theme.bodySmall
            color: ThemeProvider.theme.onSurfaceVariant
        }
    }

    Rectangle {
        objectName: "colorPreview"
        width: parent.width
        height: 48
        radius: 12
        color: picker.color
        border.width: 1
        border.color: Qt.rgba(ThemeProvider.theme.outline.r, ThemeProvider.theme.outline.g, ThemeProvider.theme.outline.b, 0.3)
    }
    Flow {
        width: parent.width
        spacing: 8
        Repeater {
            model: picker.presets
            delegate: Rectangle {
                required property string modelData
                width: 28
                height: 28
                radius: 14
                color: modelData
                border.width: 0.5
                border.color: ThemeProvider.theme.outline
                TapHandler { onTapped: { picker.choosePreset(parent.modelData); hexField.text = picker.hexText } }
                KeyTap { onActivated: { picker.choosePreset(parent.modelData); hexField.text = picker.hexText } }
            }
        }
    }
    SliderRow { label: AppLocalizations.current.text("hueLabel"); to: 360; value: picker.hue; onMoved: v => picker.hue = v }
    SliderRow { label: AppLocalizations.current.text("saturationLabel"); value: picker.saturation; onMoved: v => picker.saturation = v }
    SliderRow { label: AppLocalizations.current.text("lightnessLabel"); value: picker.lightness; onMoved: v => picker.lightness = v }
    SliderRow {
        visible: dialog.showAlpha
        label: AppLocalizations.current.text("alphaLabel")
        value: picker.alpha
        trailing: picker.alphaText
        onMoved: v => picker.alpha = v
    }
    TextField {
        id: hexField
        objectName: "colorHexField"
        width: parent.width
        placeholderText: AppLocalizations.current.text("hexLabel")
        onAccepted: picker.submitHex(text)
        onEditingFinished: picker.submitHex(text)
    }
    actions: [
        ChatButton {
            objectName: "colorSelect"
            kind: "filled"
            text: AppLocalizations.current.text("select")
            onClicked: {
                const chosen = dialog.onChosen
                dialog.close()
                if (chosen) chosen(picker.color)
            }
        },
        ChatButton { text: AppLocalizations.current.text("cancel"); onClicked: dialog.close() }
    ]
}
