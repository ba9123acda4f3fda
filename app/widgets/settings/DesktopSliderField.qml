import QtQuick
import QtQuick.Controls
import Parvel.App

// One numeric setting: icon, label, optional description, a value pill and a
// slider. Compact on a wide window (slider `compactSliderWidth` wide, the
// description cut after two lines), full width otherwise.
Item {
    id: field
    property string icon: ""
    property string label: ""
    property string description: ""
    property string valueText: ""
    property real value: 0
    property real minimum: 0
    property real maximum: 1
    property int divisions: 10
    property real compactSliderWidth: 220
    signal moved(real value)

    readonly property bool compact: AdaptiveLayout.isTabletClassLayout(Window.width > 0 ? Window.width : width)
    width: parent ? parent.width : 320
    implicitHeight: column.implicitHeight + (compact ? 20 : 20)

    Column {
        id: column
        x: field.compact ? 12 : 14
        y: field.compact ? 10 : 12
        width: field.width - 2 * x
        spacing: 2
        Item {
            width: parent.width
            height: Math.max(soft.height, labels.implicitHeight)
            SettingsSoftIcon {
                id: soft
                icon: field.icon
                tileSize: field.compact ? 34 : 40
                glyphSize: field.compact ? 18 : 22
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                id: labels
                x: soft.width + (field.compact ? 10 : 12)
                width: pill.x - x - 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: field.label
                    elide: Text.ElideRight
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: field.compact ? ThemeProvider.theme.bodyMedium - 0.5 : ThemeProvider.theme.bodyMedium
                    font.weight: Font.DemiBold
                }
                Text {
                    visible: !field.compact && field.description.length > 0
                    width: parent.width
                    text: field.description
                    wrapMode: Text.Wrap
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                }
            }
            Rectangle {
                id: pill
                x: parent.width - width
                anchors.verticalCenter: parent.verticalCenter
                width: pillText.implicitWidth + 16
                height: pillText.implicitHeight + 6
                radius: height / 2
                color: Qt.rgba(ThemeProvider.theme.primary.r, ThemeProvider.theme.primary.g,
                               ThemeProvider.theme.primary.b, 0.12)
                Text {
                    id: pillText
                    anchors.centerIn: parent
                    text: field.valueText
                    color: ThemeProvider.theme.primary
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall
                    font.weight: Font.Bold
                }
            }
        }
        Text {
            visible: field.compact && field.description.length > 0
            x: 44
            topPadding: 2
            width: parent.width - 44
            text: field.description
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: ThemeProvider.theme.onSurfaceVariant
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: ThemeProvider.theme.bodySmall
        }
        Slider {
            objectName: "desktopSlider"
            width: field.compact ? field.compactSliderWidth : parent.width
            from: field.minimum
            to: field.maximum
            stepSize: field.divisions > 0 ? (field.maximum - field.minimum) / field.divisions : 0
            snapMode: Slider.SnapAlways
            value: Math.max(field.minimum, Math.min(field.maximum, field.value))
            onMoved: field.moved(value)
        }
    }
}
