import QtQuick
import QtQuick.Controls
import Parvel.App

// The servers the scan found for this target: status, "Scan again", and one
// row per hit that puts its address into the form.
Column {
    id: section
    property ServerConnectModel model: null
    spacing: 6
    Item {
        width: section.width
        height: 28
        BusyIndicator { visible: !!section.model && section.model.scanning; running: visible; width: 20; height: 20; anchors.verticalCenter: parent.verticalCenter }
        AppIcon { visible: !(section.model && section.model.scanning); name: "wifi_tethering"; size: 20; color: ThemeProvider.theme.primary; anchors.verticalCenter: parent.verticalCenter }
        Text {
            x: 28
            width: parent.width - 68
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            text: section.model ? section.model.discoveryStatus : ""
            color: ThemeProvider.theme.onSurface
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall + 1
            font.weight: Font.DemiBold
        }
        AppIcon {
            visible: !!section.model && !section.model.scanning
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "refresh"
            size: 20
            color: ThemeProvider.theme.primary
            ToolTip.visible: rescanHover.hovered
            ToolTip.text: AppLocalizations.current.text("serverConnectScanAgain")
            HoverHandler { id: rescanHover; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: section.model.startScan() }
            KeyTap { onActivated: section.model.startScan() }
        }
    }
    Text {
        visible: !!section.model && section.model.scanning && section.model.scanHits.length === 0
        text: AppLocalizations.current.text("serverConnectScanCheckingLocal")
        color: ThemeProvider.theme.onSurfaceVariant
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodySmall
    }
    Repeater {
        model: section.model ? section.model.scanHits : []
        delegate: Rectangle {
            required property var modelData
            required property int index
            width: section.width
            height: 52
            radius: 12
            color: hitHover.hovered ? Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                               ThemeProvider.theme.onSurface.b, 0.06) : "transparent"
            AppIcon { x: 8; anchors.verticalCenter: parent.verticalCenter; name: modelData.thisMachine ? "computer" : "lan"; size: 20; color: ThemeProvider.theme.primary }
            Column {
                x: 38
                width: parent.width - 70
                anchors.verticalCenter: parent.verticalCenter
                Text { width: parent.width; elide: Text.ElideRight; text: modelData.title; color: ThemeProvider.theme.onSurface; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodyMedium }
                Text { width: parent.width; elide: Text.ElideRight; text: modelData.subtitle; color: ThemeProvider.theme.onSurfaceVariant; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodySmall }
            }
            AppIcon { anchors.right: parent.right; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter; name: "arrow_forward"; size: 18; color: ThemeProvider.theme.onSurfaceVariant }
            HoverHandler { id: hitHover; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: section.model.applyDiscovered(index) }
            KeyTap { onActivated: section.model.applyDiscovered(index) }
        }
    }
}
