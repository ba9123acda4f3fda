import QtQuick
import QtQuick.Controls
import Parvel.App

// The picker sheet of the voice settings: title, optional subtitle and search
// field, and one option card per choice. Shown through AdaptiveModal, which
// sets `modal`; a choice is reported by `chosen` and closes the sheet.
Item {
    id: sheet
    property var modal: null
    property string title: ""
    property string subtitle: ""
    property var options: []
    property bool searchable: false
    property string searchHint: AppLocalizations.current.text("search")
    property string emptyText: ""
    // Share of the window the sheet may take.
    property real heightFraction: 0.78
    readonly property string query: searchField.text
    signal chosen(string id)

    function close(value) { if (sheet.modal) sheet.modal.finish(value) }

    implicitWidth: 560
    implicitHeight: Math.min(column.implicitHeight + 40,
                             (Window.height > 0 ? Window.height : 800) * sheet.heightFraction)

    Flickable {
        anchors.fill: parent
        anchors.margins: 20
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            width: parent.width
            spacing: 10
            Text {
                width: parent.width
                text: sheet.title
                wrapMode: Text.Wrap
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleLarge
                font.weight: Font.Bold
            }
            Text {
                visible: sheet.subtitle.length > 0
                width: parent.width
                text: sheet.subtitle
                wrapMode: Text.Wrap
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodySmall + 1
            }
            TextField {
                id: searchField
                objectName: "voiceSheetSearch"
                visible: sheet.searchable
                width: parent.width
                placeholderText: sheet.searchHint
                leftPadding: 36
                AppIcon {
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 18
                    color: ThemeProvider.theme.onSurfaceVariant
                }
            }
            Repeater {
                model: sheet.options
                delegate: VoiceOptionCard {
                    required property var modelData
                    width: column.width
                    icon: modelData.icon
                    title: modelData.title
                    subtitle: modelData.subtitle
                    selected: modelData.selected === true
                    accent: modelData.accent && modelData.accent.length > 0 ? modelData.accent
                                                                             : ThemeProvider.theme.primary
                    onTapped: sheet.chosen(modelData.id)
                }
            }
            Text {
                visible: sheet.options.length === 0 && sheet.emptyText.length > 0
                width: parent.width
                topPadding: 16
                bottomPadding: 16
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: sheet.emptyText
                color: ThemeProvider.theme.onSurfaceVariant
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium
            }
        }
    }
}
