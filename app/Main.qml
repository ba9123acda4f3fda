import QtQuick
import Parvel.App

// The App's root item inside the host's window: the backdrop glass blurs, the
// splash first, then the adaptive root; the toast overlay on top of all.
Rectangle {
    id: root
    color: ThemeProvider.theme.dark ? "#0E1117" : ThemeProvider.theme.scaffoldBackground

    readonly property bool ready: AppBootstrap.rootReady

    AppBackdrop {
        id: backdrop
        anchors.fill: parent
        Component.onCompleted: GlassEffects.backdrop = backdrop
        Component.onDestruction: if (GlassEffects.backdrop === backdrop) GlassEffects.backdrop = null
    }

    AppInitializer { id: initializer }
    onReadyChanged: if (ready) Qt.callLater(initializer.start)
    Component.onCompleted: {
        AppLocalizations.applyLocaleSetting("");
        if (ready) Qt.callLater(initializer.start);
    }

    // The adaptive root loads in the background while the splash plays.
    Loader {
        id: adaptiveLoader
        anchors.fill: parent
        asynchronous: true
        active: false
        visible: !initializer.showSplash
        source: "desktop/AdaptiveRoot.qml"
    }
    Timer { interval: 400; running: true; onTriggered: adaptiveLoader.active = true }

    Loader {
        anchors.fill: parent
        active: initializer.showSplash
        sourceComponent: SplashScreen { onFinished: initializer.onSplashFinished() }
    }

    GlassToastView { anchors.fill: parent }
}
