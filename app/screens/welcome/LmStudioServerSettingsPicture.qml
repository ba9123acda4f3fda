import QtQuick
import Parvel.App

// A drawing of LM Studio's window at Developer → Server Settings with "Serve
// on Local Network" switched on and circled: where the setting the help names
// lives. It is a picture of another app, so its words are that app's own
// (English). Drawn at 720 × 412 and scaled by whoever shows it.
Rectangle {
    id: picture
    readonly property color accent: "#7C5CFF"
    readonly property color panel: "#23252C"
    readonly property color line: "#34363F"
    readonly property color text: "#E7E8EC"
    readonly property color muted: "#9A9DA8"
    width: 720
    height: 412
    radius: 12
    color: "#1A1B20"
    border.width: 1
    border.color: line

    component PictureText: Text {
        color: picture.text
        font.family: "Inter"
        font.pixelSize: 15
    }
    component Toggle: Rectangle {
        property bool on: false
        width: 44
        height: 24
        radius: 12
        color: on ? picture.accent : "#4A4D57"
        Rectangle {
            x: parent.on ? parent.width - width - 3 : 3
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            radius: 9
            color: "white"
        }
    }
    component SettingRow: Item {
        id: row
        property string title: ""
        property string detail: ""
        property bool on: false
        property bool toggle: true
        property string value: ""
        width: 452
        height: 52
        Column {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            PictureText { text: row.title; font.weight: Font.DemiBold }
            PictureText { text: row.detail; color: picture.muted; font.pixelSize: 12; visible: text !== "" }
        }
        Toggle {
            visible: row.toggle
            on: row.on
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
        }
        Rectangle {
            visible: !row.toggle
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 72
            height: 28
            radius: 6
            color: "#15161A"
            border.width: 1
            border.color: picture.line
            PictureText { anchors.centerIn: parent; text: row.value; font.pixelSize: 14 }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            x: 16
            width: parent.width - 32
            height: 1
            color: picture.line
        }
    }

    // Title bar.
    PictureText {
        x: 18
        y: 10
        text: "LM Studio"
        color: picture.muted
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
    Rectangle { x: 1; y: 36; width: parent.width - 2; height: 1; color: picture.line }

    // Side rail: the Developer tab is the chosen one.
    Column {
        x: 14
        y: 56
        spacing: 14
        Repeater {
            model: ["chat_bubble_outline", "terminal", "folder_open", "search"]
            Rectangle {
                required property string modelData
                required property int index
                width: 36
                height: 36
                radius: 9
                color: index === 1 ? Qt.rgba(0.486, 0.361, 1, 0.22) : "transparent"
                AppIcon {
                    anchors.centerIn: parent
                    name: parent.modelData
                    size: 20
                    color: parent.index === 1 ? picture.accent : picture.muted
                }
            }
        }
    }
    Rectangle { x: 64; y: 37; width: 1; height: parent.height - 38; color: picture.line }

    // The Developer page: its title and the server's state.
    PictureText { x: 88; y: 54; text: "Developer"; font.pixelSize: 20; font.weight: Font.Bold }
    Row {
        x: 88
        y: 90
        spacing: 8
        Rectangle { width: 8; height: 8; radius: 4; color: "#3DDC84"; anchors.verticalCenter: parent.verticalCenter }
        PictureText { text: "Status: Running"; color: picture.muted; font.pixelSize: 13 }
        PictureText { text: "·  Reachable at http://192.168.1.20:1234"; color: picture.muted; font.pixelSize: 13 }
    }

    // Server Settings.
    Rectangle {
        id: card
        x: 88
        y: 124
        width: 484
        height: 268
        radius: 10
        color: picture.panel
        border.width: 1
        border.color: picture.line
        PictureText { x: 16; y: 14; text: "Server Settings"; font.pixelSize: 16; font.weight: Font.Bold }
        Column {
            x: 16
            y: 44
            SettingRow { title: "Server Port"; toggle: false; value: "1234" }
            SettingRow {
                title: "Serve on Local Network"
                detail: "Other devices on your network can connect"
                on: true
            }
            SettingRow { title: "Enable CORS"; on: false }
            SettingRow { title: "Just-in-Time Model Loading"; on: true }
        }
    }
    // The setting the help names, circled.
    Rectangle {
        x: card.x + 16 - 6
        y: card.y + 44 + 52 - 6 + 2
        width: 452 + 12
        height: 52 + 8
        radius: 12
        color: Qt.rgba(0.486, 0.361, 1, 0.10)
        border.width: 2.5
        border.color: picture.accent
    }
    // An arrow from the margin to it.
    AppIcon {
        x: card.x + card.width + 14
        y: card.y + 44 + 52 + 8
        name: "west"
        size: 40
        color: picture.accent
    }
    PictureText {
        x: card.x + card.width + 10
        y: card.y + 44 + 52 + 56
        width: 124
        wrapMode: Text.Wrap
        text: "Turn this on"
        color: picture.accent
        font.pixelSize: 14
        font.weight: Font.Bold
    }
}
