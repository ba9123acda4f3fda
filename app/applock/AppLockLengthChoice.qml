import QtQuick
import Parvel.App

// The two-segment choice between a 4- and a 6-digit PIN.
Row {
    id: choice
    property int selected: 4
    property bool onDarkSurface: false
    signal chosen(int length)
    spacing: 0
    Repeater {
        model: [4, 6]
        Rectangle {
            required property int modelData
            required property int index
            readonly property bool active: modelData === choice.selected
            width: 110; height: 36
            radius: 18
            color: active ? ThemeProvider.theme.primary : "transparent"
            border.width: 1
            border.color: choice.onDarkSurface ? Qt.rgba(1, 1, 1, 0.35) : ThemeProvider.theme.outlineVariant
            Text {
                anchors.centerIn: parent
                text: AppLocalizations.current.text(modelData === 6 ? "appLockPinLength6" : "appLockPinLength4")
                color: parent.active ? ThemeProvider.theme.onPrimary : choice.onDarkSurface ? "white" : ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
            MouseArea {
                anchors.fill: parent
                onClicked: choice.chosen(parent.modelData)
            }
            KeyTap {
                onActivated: choice.chosen(parent.modelData)
            }
        }
    }
}
