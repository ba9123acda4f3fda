import QtQuick
import QtQuick.Controls
import Parvel.App

// The App's root item inside the host's window: the backdrop glass blurs, then
// the app-lock gate around everything on screen (the splash first, then the
// adaptive root, the toast overlay on top). Themes, theme mode, locale and the
// text scale (chat font size / 14) come from the root's state holders.
// The root paints nothing itself: the backdrop's own page colour covers it.
Item {
    id: root

    readonly property bool ready: AppBootstrap.rootReady
    readonly property real textScale: AppBootstrap.textScale
    readonly property string locale: AppBootstrap.locale
    readonly property AppInitializer initializer: AppBootstrap.initializer
    // The adaptive root shows a layout that fills the window with opaque colour.
    readonly property bool pageCoversWindow: adaptiveLoader.visible && adaptiveLoader.item !== null
                                             && adaptiveLoader.item.opaque === true

    AppBackdrop {
        id: backdrop
        anchors.fill: parent
        // Drawn once into a texture (again only when it changes): its gradients
        // cover the whole window, and every frame drew them anew.
        layer.enabled: true
        // Under a layout that paints the whole window itself it never shows,
        // yet the software renderer would shade every one of its pixels each
        // frame. Glass surfaces still blur it: their captures draw it alone.
        visible: !root.pageCoversWindow
        Component.onCompleted: GlassEffects.backdrop = backdrop
        Component.onDestruction: if (GlassEffects.backdrop === backdrop) GlassEffects.backdrop = null
    }

    // Popups and pages drawn over others keep every press to themselves.
    WindowInputGuard {}

    // Hidden to the tray or minimised: out of sight, as a hidden app is (the
    // desktop reports it as merely inactive).
    Connections {
        target: root.Window.window
        function onVisibilityChanged(visibility) {
            if (visibility === Window.Minimized || visibility === Window.Hidden) root.initializer.windowHidden()
        }
    }

    onReadyChanged: if (ready) Qt.callLater(root.initializer.start)
    Component.onCompleted: {
        // The system's language until the settings say otherwise.
        if (root.locale === "") AppLocalizations.applyLocaleSetting("");
        if (ready) Qt.callLater(root.initializer.start);
    }

    // Plain controls take their font from the nearest control above them (a
    // label counts); this one, drawing nothing, hands them the theme's
    // family and the user's text size, and every later change of either.
    Label {
        anchors.fill: parent
        font: ThemeProvider.theme.font

        AppLockGate {
            id: gate
            objectName: "appLockGate"
            anchors.fill: parent

            // The adaptive root loads in the background while the splash plays.
            GuardedLoader {
                id: adaptiveLoader
                objectName: "adaptiveRoot"
                anchors.fill: parent
                asynchronous: true
                active: false
                visible: !root.initializer.showSplash
                source: Qt.resolvedUrl("desktop/AdaptiveRoot.qml")
            }
            Timer { interval: 400; running: true; onTriggered: adaptiveLoader.active = true }

            Loader {
                anchors.fill: parent
                active: root.initializer.showSplash
                sourceComponent: SplashScreen {
                    objectName: "splashScreen"
                    // The stored choice once the settings are read; the default until then
                    // (the holders are made in the start-up's order, not by this read).
                    iconTheme: root.ready ? AppBootstrap.settingsProvider.settings.iconTheme : ""
                    onFinished: root.initializer.onSplashFinished()
                }
            }

            // The support flow (ticket dialog, open report, uncaught-error toast)
            // and, once the app is up, the newer version's changelog.
            SupportTicketHost { anchors.fill: parent }
            ChangelogHost { due: root.ready && !root.initializer.showSplash }

            GlassToastView { anchors.fill: parent }
        }
    }
}
