import QtQuick
import QtQuick.Controls
import Parvel.App

// A thin progress line in the theme's colours; indeterminate slides a segment.
// Drawn by us rather than the style, whose image-based bar leaks its texture
// at quit.
ProgressBar {
    id: bar
    property color trackColor: ThemeProvider.theme.surfaceContainerHighest
    property color barColor: ThemeProvider.theme.primary
    implicitHeight: 4
    from: 0
    to: 1
    background: Rectangle { radius: 2; color: bar.trackColor }
    contentItem: Item {
        clip: true
        Rectangle {
            width: bar.indeterminate ? parent.width * 0.3 : bar.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: bar.barColor
            // On the render thread, and only while shown and motion is allowed.
            XAnimator on x {
                running: bar.indeterminate && bar.visible && MotionGate.allowed
                         && bar.Window.visibility !== Window.Minimized && bar.Window.visibility !== Window.Hidden
                from: -bar.width * 0.3
                to: bar.width
                duration: 1200
                loops: Animation.Infinite
            }
        }
    }
}
