import QtQuick
import Qt5Compat.GraphicalEffects
import Parvel.App

// The blur of a GlassBlur surface: the backdrop under the surface, blurred by
// the surface's strength and cut to its rounded shape.
Item {
    id: effect
    property Item surface: null

    ShaderEffectSource {
        id: capture
        anchors.fill: parent
        visible: false
        live: true
        sourceItem: GlassEffects.backdrop
        // Re-evaluated when the surface moves or resizes.
        sourceRect: {
            const b = GlassEffects.backdrop;
            const s = effect.surface;
            if (!b || !s) return Qt.rect(0, 0, 0, 0);
            const dummy = s.x + s.y + s.width + s.height;
            if (dummy < -1e9) return Qt.rect(0, 0, 0, 0);
            const p = s.mapToItem(b, 0, 0);
            return Qt.rect(p.x, p.y, s.width, s.height);
        }
    }
    FastBlur {
        id: blurred
        anchors.fill: parent
        source: capture
        radius: Math.min(64, (effect.surface ? effect.surface.strength : 0) * 1.6)
        visible: false
    }
    Rectangle {
        id: mask
        anchors.fill: parent
        radius: effect.surface ? effect.surface.radius : 0
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        source: blurred
        maskSource: mask
    }
}
