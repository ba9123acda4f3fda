import QtQuick
import QtQuick.Controls
import Parvel.App

// Shown in place of a part of the screen that failed to build: on a dark red
// surface the error (or the app's own help for it) and, unless the app
// already explains the failure, a button that sends it to support.
Rectangle {
    id: panel
    property string exception: ""
    property string stack: ""
    readonly property alias model: model
    // Below 88 px only an icon (or an icon button) fits.
    readonly property bool compact: height < 88
    color: AppPalette.crashBackground
    clip: true

    CrashErrorWidgetModel { id: model }
    onExceptionChanged: model.setError(panel.exception, panel.stack)
    onStackChanged: model.setError(panel.exception, panel.stack)
    Component.onCompleted: model.setError(panel.exception, panel.stack)

    // Room for the whole panel.
    Flickable {
        anchors.fill: parent
        visible: !panel.compact
        contentHeight: Math.max(height, column.implicitHeight + 32)
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            width: Math.min(panel.width - 32, 520)
            anchors.centerIn: parent
            spacing: 12
            AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error_outline"; size: 36; color: "white" }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: model.title
                color: "white"
                font.pixelSize: ThemeProvider.theme.bodyLarge + 2
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "crashErrorBody"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: model.body
                color: Qt.rgba(1, 1, 1, 0.85)
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
                wrapMode: Text.Wrap
                maximumLineCount: model.bodyMaxLines
                elide: Text.ElideRight
            }
            Button {
                objectName: "crashErrorReport"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !model.quiet
                text: model.buttonLabel
                onClicked: model._report()
            }
        }
    }

    // A narrow strip: an icon, or an icon button with the label as tooltip.
    AppIcon {
        anchors.centerIn: parent
        visible: panel.compact && model.quiet
        name: "error_outline"
        size: Math.min(24, panel.height)
        color: "white"
    }
    ToolButton {
        anchors.centerIn: parent
        visible: panel.compact && !model.quiet
        text: "support_agent"
        font.family: "Material Icons"
        ToolTip.visible: hovered
        ToolTip.text: model.buttonLabel
        onClicked: model._report()
    }
}
