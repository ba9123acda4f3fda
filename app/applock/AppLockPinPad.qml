import QtQuick
import Parvel.App

// The PIN entry control: title block, dots and a keypad that also takes the
// hardware keyboard. It holds no digits: `entry` (an AppLockPinEntry view model)
// keeps them and decides what a full entry means.
FocusScope {
    id: pad
    property QtObject entry: null
    property Component header: null
    property Component footer: null
    // The sheets' page is dark blue-grey in both themes: their pad draws in white.
    property bool onDarkSurface: false
    readonly property bool dark: ThemeProvider.theme.dark || onDarkSurface
    readonly property color inkColor: onDarkSurface ? "white" : ThemeProvider.theme.onSurface
    readonly property color errorColor: ThemeProvider.theme.error
    readonly property bool hasError: entry ? entry.error : false
    readonly property int digits: entry ? entry.length : 4
    readonly property int entered: entry ? entry.value.length : 0

    focus: true
    Component.onCompleted: forceActiveFocus()
    // Back from another step of the same screen: the keys go to the pad again.
    onVisibleChanged: if (visible) forceActiveFocus()
    Keys.onPressed: function(event) {
        if (event.isAutoRepeat || !pad.entry) return
        event.accepted = pad.entry.handleKey(event.key, event.text)
    }

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(parent.width - 56, 320)
        spacing: 0

        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "lock"
            size: 36
            color: pad.hasError ? pad.errorColor
                                : Qt.rgba(pad.inkColor.r, pad.inkColor.g, pad.inkColor.b, 0.88)
        }
        Item { width: 1; height: 16 }
        Text {
            objectName: "appLockTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: pad.entry ? pad.entry.title : ""
            color: pad.inkColor
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.titleLarge
            font.weight: Font.Bold
            font.letterSpacing: -0.3
        }
        Item { width: 1; height: subtitle.visible ? 8 : 0 }
        Text {
            id: subtitle
            objectName: "appLockSubtitle"
            visible: text.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: pad.entry ? pad.entry.subtitle : ""
            color: pad.hasError ? pad.errorColor
                                : Qt.rgba(pad.inkColor.r, pad.inkColor.g, pad.inkColor.b, 0.66)
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
        }
        Item { width: 1; height: headerLoader.item ? 16 : 0 }
        Loader {
            id: headerLoader
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: pad.header
        }
        Item { width: 1; height: 28 }
        Row {
            objectName: "appLockDots"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 14
            Repeater {
                model: pad.digits
                Rectangle {
                    required property int index
                    width: 14; height: 14; radius: 7
                    color: index < pad.entered ? (pad.hasError ? pad.errorColor : pad.inkColor) : "transparent"
                    border.width: 1.4
                    border.color: pad.hasError ? pad.errorColor
                                               : Qt.rgba(pad.inkColor.r, pad.inkColor.g, pad.inkColor.b, 0.35)
                    Behavior on color { ColorAnimation { duration: 140 } }
                }
            }
        }
        Item { width: 1; height: 32 }
        Grid {
            id: keypad
            anchors.horizontalCenter: parent.horizontalCenter
            columns: 3
            columnSpacing: 24
            rowSpacing: 12
            Repeater {
                model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "", "0", "⌫"]
                AppLockPinKey {
                    required property string modelData
                    label: modelData === "⌫" ? "" : modelData
                    icon: modelData === "⌫" ? "backspace" : ""
                    blank: modelData.length === 0
                    enabled: pad.entry ? pad.entry.inputEnabled : false
                    dark: pad.dark
                    ink: pad.inkColor
                    onTapped: {
                        if (!pad.entry) return
                        if (modelData === "⌫") pad.entry.pressBackspace()
                        else pad.entry.pressDigit(modelData)
                    }
                }
            }
        }
        Item { width: 1; height: 16 }
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: pad.footer
        }
    }
}
