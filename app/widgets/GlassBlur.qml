import QtQuick
import Qt5Compat.GraphicalEffects
import Parvel.App

// Frosted glass: the app's backdrop blurred behind the surface, clipped to a
// rounded shape. With glass effects off (or no backdrop) nothing is blurred.
Item {
    id: glass
    property real strength: 28
    property real radius: 0
    readonly property bool blurOn: GlassEffects.enabled && GlassEffects.backdrop !== null && width > 0 && height > 0

    Loader {
        anchors.fill: parent
        active: glass.blurOn
        sourceComponent: Item {
            ShaderEffectSource {
                id: capture
                anchors.fill: parent
                visible: false
                live: true
                sourceItem: GlassEffects.backdrop
                // Re-evaluated when the surface moves or resizes.
                sourceRect: {
                    const b = GlassEffects.backdrop;
                    const dummy = glass.x + glass.y + glass.width + glass.height;
                    if (!b || dummy < -1e9) return Qt.rect(0, 0, 0, 0);
                    const p = glass.mapToItem(b, 0, 0);
                    return Qt.rect(p.x, p.y, glass.width, glass.height);
                }
            }
            FastBlur {
                id: blurred
                anchors.fill: parent
                source: capture
                radius: Math.min(64, glass.strength * 1.6)
                visible: false
            }
            Rectangle {
                id: mask
                anchors.fill: parent
                radius: glass.radius
                visible: false
            }
            OpacityMask {
                anchors.fill: parent
                source: blurred
                maskSource: mask
            }
        }
    }
}
