import QtQuick
import Parvel.App

// Serving a phone on the USB cable.
Column {
    id: section
    property DesktopHostScreenModel model: null
    spacing: 8
    DesktopHostSectionTitle {
        width: section.width
        title: "USB (cable)"
        hint: section.model ? section.model.usbHint : ""
    }
    GlassSettingsCard {
        width: section.width
        DesktopHostSwitchRow {
            objectName: "hostUsbRow"
            width: parent.width
            icon: "usb"
            title: "USB bridge"
            subtitle: section.model ? section.model.usbSubtitle : ""
            checked: section.model ? section.model.usbEnabled : false
            switchEnabled: section.model ? section.model.usbSwitchEnabled : false
            onToggled: function(on) { if (section.model) section.model.setUsbEnabled(on) }
        }
    }
}
