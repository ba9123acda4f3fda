import QtQuick
import Parvel.App

// The QR scanner over the remote access screen: the camera's picture on
// black, a close button, the hint, or why the camera could not start.
Rectangle {
    id: scannerPane
    property RemoteAccessScreenModel model: null
    readonly property string errorText: model ? model.scannerError : ""
    color: "black"

    QrScannerView {
        objectName: "remoteScannerView"
        anchors.fill: parent
        visible: scannerPane.errorText.length === 0
        scanner: scannerPane.model ? scannerPane.model.scanner : null
    }

    Text {
        objectName: "remoteScannerError"
        visible: scannerPane.errorText.length > 0
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 460)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: scannerPane.errorText
        color: "white"
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
    }

    Rectangle {
        objectName: "remoteScannerClose"
        x: 16; y: 16
        width: 40; height: 40
        radius: 20
        color: Qt.rgba(0, 0, 0, 0.55)
        AppIcon { anchors.centerIn: parent; name: "close"; size: 22; color: "white" }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: if (scannerPane.model) scannerPane.model.stopScan()
        }
        KeyTap {
            onActivated: if (scannerPane.model) scannerPane.model.stopScan()
        }
    }

    Rectangle {
        visible: scannerPane.errorText.length === 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 40
        width: Math.min(parent.width - 48, hint.implicitWidth + 32)
        height: hint.implicitHeight + 20
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.6)
        Text {
            id: hint
            anchors.centerIn: parent
            width: Math.min(implicitWidth, scannerPane.width - 80)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: AppLocalizations.current.text("pointCameraAtQr")
            color: "white"
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyMedium
        }
    }
}
