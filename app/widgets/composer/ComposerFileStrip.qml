import QtQuick
import Parvel.App

// Staged documents as chips: a coloured badge for the kind, the name, the
// kind's label and the size, and a small close button.
ListView {
    id: strip
    property ComposerModel state: null
    orientation: ListView.Horizontal
    spacing: 8
    height: 64
    implicitHeight: 64
    visible: count > 0
    clip: true
    model: state ? state.files : []

    function badgeColor(kind) {
        return kind === "csv" ? AppPalette.fileCsv : kind === "pdf" ? AppPalette.filePdf : kind === "image" ? AppPalette.fileImage : AppPalette.fileOther
    }
    function badgeIcon(kind) {
        return kind === "csv" ? "table_chart" : kind === "pdf" ? "picture_as_pdf" : kind === "image" ? "image" : "description"
    }

    delegate: Rectangle {
        id: chip
        required property var modelData
        required property int index
        width: 200
        height: 56
        y: 4
        radius: 12
        color: ThemeProvider.theme.surfaceContainerHigh
        Rectangle {
            id: badge
            width: 40; height: 40; radius: 8
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            color: strip.badgeColor(chip.modelData.kind)
            AppIcon { anchors.centerIn: parent; name: strip.badgeIcon(chip.modelData.kind); size: 22; color: "white" }
        }
        Column {
            anchors.left: badge.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 22
            anchors.verticalCenter: parent.verticalCenter
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: chip.modelData.name
                elide: Text.ElideRight
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                color: ThemeProvider.theme.onSurface
            }
            Text {
                width: parent.width
                text: chip.modelData.typeLabel + " · " + chip.modelData.size
                elide: Text.ElideRight
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.labelSmall
                color: ThemeProvider.theme.onSurfaceVariant
            }
        }
        Rectangle {
            width: 18; height: 18; radius: 9
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 3
            color: ThemeProvider.theme.error
            AppIcon { anchors.centerIn: parent; name: "close"; size: 12; color: "white" }
            TapHandler { onTapped: strip.state.removeFile(chip.index) }
        }
    }
}
