import QtQuick
import QtQuick.Controls
import Parvel.App

// The settings hub's header actions: the Advanced pill, the account button and
// the connect-with-phone button. On the glass page header the buttons are
// white; on a plain surface (the desktop's Settings tab) they take the page's
// colours.
Row {
    id: actions
    property bool advanced: false
    property bool signedIn: false
    property bool plainSurface: false
    signal advancedToggled(bool on)
    signal accountRequested()
    signal phoneRequested()

    readonly property bool dark: ThemeProvider.theme.dark
    spacing: 8

    Rectangle {
        id: pill
        objectName: "settingsAdvancedToggle"
        anchors.verticalCenter: parent.verticalCenter
        height: 50
        width: pillRow.implicitWidth + 28
        radius: height / 2
        color: actions.dark ? AppPalette.shellDark : Qt.rgba(1, 1, 1, 0.95)
        border.width: 1
        border.color: actions.dark ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(0, 0, 0, 0.10)
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 4
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: AppLocalizations.current.text("settingsAdvancedMode")
                color: actions.dark ? "white" : Qt.rgba(0, 0, 0, 0.9)
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.labelMedium
                font.weight: Font.DemiBold
                font.letterSpacing: -0.1
            }
            Switch {
                id: toggle
                objectName: "settingsAdvancedSwitch"
                anchors.verticalCenter: parent.verticalCenter
                scale: 0.72
                checked: actions.advanced
                onToggled: actions.advancedToggled(checked)
            }
        }
        // A tap anywhere on the pill flips the setting; the switch handles its own.
        TapHandler { onTapped: actions.advancedToggled(!actions.advanced) }
        KeyTap { onActivated: actions.advancedToggled(!actions.advanced) }
        HoverHandler { id: pillHover }
        ToolTip.visible: pillHover.hovered
        ToolTip.delay: 500
        ToolTip.text: AppLocalizations.current.text("settingsAdvancedModeTooltip")
    }
    GlassCircleIconButton {
        objectName: "settingsAccountButton"
        anchors.verticalCenter: parent.verticalCenter
        diameter: 46
        icon: actions.signedIn ? "person" : "person_outline"
        iconSize: 18
        prominent: actions.signedIn
        onCanvas: actions.plainSurface ? true : undefined
        iconColor: actions.plainSurface ? ThemeProvider.theme.onSurface : "white"
        tooltip: AppLocalizations.current.text("account")
        onClicked: actions.accountRequested()
    }
    GlassCircleIconButton {
        objectName: "settingsPhoneButton"
        anchors.verticalCenter: parent.verticalCenter
        diameter: 46
        icon: "phonelink"
        iconSize: 18
        onCanvas: actions.plainSurface ? true : undefined
        iconColor: actions.plainSurface ? ThemeProvider.theme.onSurface : "white"
        tooltip: "Connect with phone"
        onClicked: actions.phoneRequested()
    }
}
