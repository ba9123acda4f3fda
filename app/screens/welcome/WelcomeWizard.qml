import QtQuick
import QtQuick.Controls
import Parvel.App

// The first-run wizard as a full page: a dark header band with back, language and
// "Skip", two progress dots, and a sheet holding the set-up and look pages.
Rectangle {
    id: wizard
    property SettingsProvider settingsProvider: null
    signal closed(bool completed)
    readonly property var t: AppLocalizations.texts
    readonly property WizardTone tone: WizardTone {}
    color: AppPalette.shellDark

    WelcomeWizardModel {
        id: wizardModel
        settingsProvider: wizard.settingsProvider
        services: AppBootstrap.screenServices
        onClosed: function(completed) { wizard.closed(completed) }
    }
    Component.onCompleted: Qt.callLater(function() { if (wizard.settingsProvider) wizardModel.open() })

    // A keyboard user who moves to the other page lands on its first control.
    property int shownPage: wizardModel.page
    onShownPageChanged: if (KeyboardFocus.shown) Qt.callLater(wizard.focusPage)
    function focusPage() {
        const page = wizardModel.page === 0 ? setupPage : lookPage.item
        const first = page ? KeyboardFocus.firstWithin(page) : null
        if (first) first.forceActiveFocus(Qt.TabFocusReason)
    }

    Item {
        id: header
        width: parent.width
        height: 64
        WizardRoundButton {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            icon: "arrow_back"
            tooltip: wizard.t.back ?? ""
            onClicked: wizardModel.back()
        }
        Text {
            anchors.centerIn: parent
            text: wizardModel.pageTitle
            color: "white"
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodyLarge + 1
            font.weight: Font.DemiBold
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Rectangle {
                visible: wizardModel.page === 0
                height: 34
                width: languageRow.implicitWidth + 20
                radius: 17
                color: languageHover.hovered ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(1, 1, 1, 0.06)
                Row {
                    id: languageRow
                    anchors.centerIn: parent
                    spacing: 2
                    Text { text: wizardModel.languageName; color: "white"; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodyMedium; anchors.verticalCenter: parent.verticalCenter }
                    AppIcon { name: "expand_more"; size: 18; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                }
                HoverHandler { id: languageHover; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: languageSheet.made().open() }
                KeyTap { radius: 17; background: AppPalette.shellDark; onActivated: languageSheet.made().open() }
            }
            Rectangle {
                objectName: "wizardSkip"
                height: 34
                width: skipText.implicitWidth + 24
                radius: 17
                color: skipHover.hovered ? Qt.rgba(1, 1, 1, 0.12) : "transparent"
                opacity: wizardModel.finishing ? 0.5 : 1
                Text { id: skipText; anchors.centerIn: parent; text: wizard.t.welcomeWizardSkip ?? ""; color: "white"; font.family: ThemeProvider.theme.fontFamily; font.pixelSize: ThemeProvider.theme.bodyMedium; font.weight: Font.DemiBold }
                HoverHandler { id: skipHover; cursorShape: Qt.PointingHandCursor }
                TapHandler { enabled: !wizardModel.finishing; onTapped: wizardModel.skip() }
                KeyTap { enabled: !wizardModel.finishing; radius: 17; background: AppPalette.shellDark; onActivated: wizardModel.skip() }
            }
        }
    }
    Row {
        id: dots
        anchors.top: header.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6
        Repeater {
            model: 2
            delegate: Rectangle {
                required property int index
                readonly property bool current: index === wizardModel.page
                width: current ? 22 : 7
                height: 7
                radius: 3.5
                color: "white"
                opacity: current ? 1 : 0.28
                Behavior on width { NumberAnimation { duration: 200 } }
                Behavior on opacity { NumberAnimation { duration: 200 } }
            }
        }
    }
    Rectangle {
        id: sheetArea
        anchors.top: dots.bottom
        anchors.topMargin: 14
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: wizard.tone.sheet
        radius: 28
        clip: true
        // Square the bottom corners: only the top ones curve.
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 28; color: parent.color }
        Item {
            id: pages
            anchors.fill: parent
            clip: true
            Row {
                x: -wizardModel.page * pages.width
                Behavior on x { NumberAnimation { duration: 320; easing.type: Easing.InOutQuad } }
                // The page out of view takes no keys (Tab passes over it).
                WelcomeSetupPage { id: setupPage; width: pages.width; height: pages.height; model: wizardModel; enabled: wizardModel.page === 0 }
                // The second page is made when the wizard first moves to it
                // (or shows it at once), then kept.
                KeptLoader {
                    id: lookPage
                    width: pages.width
                    height: pages.height
                    wanted: wizardModel.page >= 1
                    enabled: wizardModel.page === 1
                    sourceComponent: Component { WelcomeLookPage { objectName: "welcomeLookPage"; model: wizardModel } }
                }
            }
        }
    }
    // The two sheets are made the first time they open.
    FileLoader {
        id: languageSheet
        active: false
        file: "screens/welcome/WizardLanguageSheet.qml"
        initial: () => ({ parent: wizard, languages: wizardModel.languages })
        Binding { target: languageSheet.item; property: "languages"; value: wizardModel.languages; when: languageSheet.item !== null }
        Connections {
            target: languageSheet.item
            function onChosen(code) { wizardModel.chooseLanguage(code) }
        }
    }
    FileLoader {
        id: connectSheet
        active: false
        file: "screens/welcome/ProviderConnectSheet.qml"
        initial: () => ({ parent: wizard, model: wizardModel.connectSheet })
        Binding { target: connectSheet.item; property: "model"; value: wizardModel.connectSheet; when: connectSheet.item !== null }
        readonly property bool wanted: wizardModel.sheetOpen
        onWantedChanged: {
            if (wanted) connectSheet.made().open()
            else if (connectSheet.item) connectSheet.item.close()
        }
        Component.onCompleted: if (wanted) connectSheet.made().open()
        Connections {
            target: connectSheet.item
            function onClosed() { wizardModel.closeSheet() }
        }
    }
}
