import QtQuick
import Parvel.App

// The settings list of the detail pane: one titled section per navigation group
// with its entries; `sectionKey` scrolls a section to 5 % below the top.
Flickable {
    id: list
    property QtObject hub: null
    property string sectionKey: ""
    contentHeight: column.height + 40
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    function scrollToSection() {
        for (let i = 0; i < sections.count; ++i) {
            const section = sections.itemAt(i)
            if (section && section.key === list.sectionKey) {
                scroller.to = Math.max(0, Math.min(section.y - list.height * 0.05,
                                                   list.contentHeight - list.height))
                scroller.restart()
                return
            }
        }
    }
    onSectionKeyChanged: Qt.callLater(scrollToSection)
    NumberAnimation { id: scroller; target: list; property: "contentY"; duration: 320; easing.type: Easing.InOutQuad }

    Column {
        id: column
        x: 20 + Math.max(0, (list.width - 40 - width) / 2)
        y: 12
        width: Math.min(720, list.width - 40)
        spacing: 10
        Repeater {
            id: sections
            model: list.hub ? list.hub.sections : []
            Column {
                required property var modelData
                readonly property string key: modelData.key
                width: column.width
                spacing: 6
                Text {
                    topPadding: 12
                    text: modelData.title.toUpperCase()
                    color: Qt.rgba(ThemeProvider.theme.onSurface.r, ThemeProvider.theme.onSurface.g,
                                   ThemeProvider.theme.onSurface.b, 0.55)
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.8
                }
                GlassSettingsCard {
                    width: parent.width
                    Column {
                        width: parent.width
                        Repeater {
                            model: modelData.entries
                            GlassSettingsRow {
                                required property var modelData
                                required property int index
                                showDivider: index > 0
                                title: modelData.title
                                subtitle: modelData.available ? "" : AppLocalizations.text("settingsComingHere")
                                chevron: true
                                onClicked: list.hub.tapEntry(modelData.id)
                            }
                        }
                    }
                }
            }
        }
    }
}
