import QtQuick
import Qt5Compat.GraphicalEffects

// A theme's own icon image drawn in one colour (source-in).
ColorOverlay {}
