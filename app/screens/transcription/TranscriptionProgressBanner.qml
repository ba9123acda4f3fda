import QtQuick
import QtQuick.Controls
import Parvel.App

// Above the message list while the open chat's transcription runs; takes no
// space otherwise.
Rectangle {
    id: banner
    property QtObject chatProvider: null
    objectName: "transcriptionProgressBanner"
    visible: bannerModel.shown
    implicitHeight: visible ? content.implicitHeight + 16 : 0
    color: Qt.rgba(ThemeProvider.theme.primaryContainer.r, ThemeProvider.theme.primaryContainer.g,
                   ThemeProvider.theme.primaryContainer.b, 0.35)

    TranscriptionProgressBannerModel {
        id: bannerModel
        chatProvider: banner.chatProvider
    }
    Column {
        id: content
        x: 12; y: 8
        width: parent.width - 24
        spacing: 6
        Item {
            width: parent.width
            height: Math.max(spinner.height, label.implicitHeight)
            BusyIndicator {
                id: spinner
                width: 18; height: 18
                running: banner.visible
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                anchors.left: spinner.right
                anchors.leftMargin: 8
                anchors.right: percent.left
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                text: bannerModel.label
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
            }
            Text {
                id: percent
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: bannerModel.percentText
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall
                font.weight: Font.DemiBold
            }
        }
        LinearProgress {
            width: parent.width
            value: bannerModel.progress
        }
    }
}
