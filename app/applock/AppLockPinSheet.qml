import QtQuick
import Parvel.App

// Asks for the current PIN and reports it once the lock has checked it.
AppLockSheetFrame {
    id: sheet
    property string title: AppLocalizations.current.text("appLockEnterCurrentPin")
    signal verified(string pin)
    // Each opening starts empty, whatever the last one left.
    onAboutToShow: check.reset()

    AppLockPinSheetModel {
        id: check
        sheetTitle: sheet.title
        onVerified: function(pin) {
            sheet.close()
            sheet.verified(pin)
        }
    }
    AppLockPinPad {
        anchors.fill: parent
        onDarkSurface: true
        entry: check
        footer: Component {
            AppLockTextButton {
                objectName: "appLockSheetCancel"
                onDarkSurface: true
                text: AppLocalizations.current.text("cancel")
                onClicked: sheet.close()
            }
        }
    }
}
