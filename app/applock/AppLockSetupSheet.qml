import QtQuick
import Parvel.App

// Asks for a new PIN twice, with the choice of its length.
AppLockSheetFrame {
    id: sheet
    property int initialLength: 4
    signal completed(int length, string pin)
    // Each opening starts empty, whatever the last one left.
    onAboutToShow: setup.reset()

    AppLockSetupModel {
        id: setup
        initialLength: sheet.initialLength
        onCompleted: function(length, pin) {
            sheet.close()
            sheet.completed(length, pin)
        }
    }
    AppLockPinPad {
        anchors.fill: parent
        onDarkSurface: true
        entry: setup
        header: setup.showLengthChoice ? lengthChoice : null
        footer: Component {
            AppLockTextButton {
                objectName: "appLockSheetCancel"
                onDarkSurface: true
                text: AppLocalizations.current.text("cancel")
                muted: true
                onClicked: sheet.close()
            }
        }
    }
    Component {
        id: lengthChoice
        AppLockLengthChoice {
            objectName: "appLockLengthChoice"
            onDarkSurface: true
            selected: setup.length
            onChosen: function(length) { setup.chooseLength(length) }
        }
    }
}
