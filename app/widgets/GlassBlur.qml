import QtQuick
import Parvel.App

// Frosted glass: the app's backdrop blurred behind the surface, clipped to a
// rounded shape. With glass effects off (or no backdrop) nothing is blurred.
// The blur is made only while the surface is on screen, and by file: the
// effects it uses (and the shader compiler they bring) load with the first
// blur shown, not with every screen that has a glass surface.
Item {
    id: glass
    property real strength: 28
    property real radius: 0
    readonly property bool blurOn: GlassEffects.enabled && GlassEffects.backdrop !== null && width > 0 && height > 0

    FileLoader {
        anchors.fill: parent
        active: glass.blurOn && glass.visible
        file: "widgets/GlassBlurEffect.qml"
        initial: () => ({ surface: glass })
    }
}
