import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Fusion
import QtQuick.Controls.impl

// A combo box in the app's shape: a rounded box in the theme's colours with a
// chevron, its list in an opaque rounded panel (the page does not show
// through it), the chosen entry in the primary colour.
T.ComboBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    padding: 6
    leftPadding: 12 + (!control.mirrored || !indicator || !indicator.visible ? 0 : indicator.width + spacing)
    rightPadding: 8 + (control.mirrored || !indicator || !indicator.visible ? 0 : indicator.width + spacing)

    delegate: T.ItemDelegate {
        id: entry
        required property var model
        required property int index
        width: ListView.view.width
        implicitHeight: Math.max(36, label.implicitHeight + 16)
        padding: 0
        hoverEnabled: control.hoverEnabled
        highlighted: control.highlightedIndex === index
        readonly property bool current: control.currentIndex === index
        contentItem: Text {
            id: label
            leftPadding: 12
            rightPadding: 12
            text: control.textRole ? (Array.isArray(control.model) ? entry.model.modelData[control.textRole]
                                                                  : entry.model[control.textRole])
                                   : entry.model.modelData
            font: control.font
            color: entry.current ? control.palette.highlight : control.palette.text
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 8
            color: control.palette.highlight
            opacity: entry.current ? 0.14 : entry.highlighted || entry.hovered ? 0.08 : 0
        }
    }

    indicator: ColorImage {
        x: control.mirrored ? control.padding + 4 : control.width - width - control.padding - 4
        y: control.topPadding + (control.availableHeight - height) / 2
        color: control.enabled ? control.palette.buttonText : control.palette.mid
        source: "qrc:/qt-project.org/imports/QtQuick/Controls/Fusion/images/arrow.png"
        width: 20
        fillMode: Image.Pad
    }

    contentItem: T.TextField {
        leftPadding: 0
        rightPadding: 0
        topPadding: 4
        bottomPadding: 4
        text: control.editable ? control.editText : control.displayText
        enabled: control.editable
        autoScroll: control.editable
        readOnly: control.down
        inputMethodHints: control.inputMethodHints
        validator: control.validator
        selectByMouse: control.selectTextByMouse
        font: control.font
        color: control.enabled ? control.palette.text : control.palette.mid
        selectionColor: control.palette.highlight
        selectedTextColor: control.palette.highlightedText
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        implicitWidth: 140
        implicitHeight: 36
        radius: 10
        visible: !control.flat || control.down
        color: control.palette.base
        border.width: control.visualFocus || control.activeFocus ? 2 : 1
        border.color: control.visualFocus || control.activeFocus || control.down ? control.palette.highlight
                                                                                : control.palette.mid
        // The state layer while hovered or pressed.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.palette.buttonText
            opacity: !control.enabled ? 0 : control.down ? 0.08 : control.hovered ? 0.04 : 0
        }
    }

    popup: T.Popup {
        y: control.height + 4
        width: control.width
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding,
                         control.Window.height - topMargin - bottomMargin)
        topMargin: 6
        bottomMargin: 6
        padding: 4

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            highlightRangeMode: ListView.ApplyRange
            highlightMoveDuration: 0
            T.ScrollBar.vertical: ScrollBar {}
        }

        background: Rectangle {
            radius: 12
            color: control.palette.window
            border.width: 1
            border.color: control.palette.mid
        }
    }
}
