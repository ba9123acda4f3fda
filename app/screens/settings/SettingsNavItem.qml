import QtQuick
import Parvel.App

// One row of the settings navigation: a group header with its chevron, or an
// entry indented under it. The list is one Tab stop (the rows' key row):
// Up and Down move from row to row, Right opens a group and Left folds it
// (or goes from an entry to its group), Enter acts as a click.
Item {
    id: item
    required property int index
    required property string navId
    required property string title
    required property bool isGroup
    required property string groupId
    required property bool open
    required property bool selected
    required property bool active
    required property bool hasEntries
    signal headerTapped(string id)
    signal chevronTapped(string id)
    signal entryTapped(string id)

    readonly property bool shown: isGroup || open
    readonly property color primary: ThemeProvider.theme.primary
    readonly property SettingsNavRows rows: ListView.view ? ListView.view.model : null

    function activate() {
        if (item.rows) item.rows.keyRow = item.index
        if (item.isGroup) item.headerTapped(item.navId)
        else item.entryTapped(item.navId)
    }
    function takeKeys() { rowKey.forceActiveFocus(Qt.TabFocusReason) }
    function focusRow(row) {
        if (!item.rows || row === item.index) return
        const view = item.ListView.view
        view.positionViewAtIndex(row, ListView.Contain)
        const target = view.itemAtIndex(row)
        if (target) target.takeKeys()
        item.rows.keyRow = row
    }
    width: ListView.view ? ListView.view.width : 272
    height: shown ? (isGroup ? 40 : 36) : 0
    visible: shown
    clip: true

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: item.isGroup ? 0 : 22
        anchors.topMargin: 2
        anchors.bottomMargin: 2
        radius: 10
        color: item.selected ? Qt.rgba(ThemeProvider.theme.primaryContainer.r, ThemeProvider.theme.primaryContainer.g,
                                       ThemeProvider.theme.primaryContainer.b, item.isGroup ? 0.55 : 0.45)
                             : "transparent"
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: item.activate()
        }
        KeyTap {
            id: rowKey
            // The row holding the focus stays a stop until the focus leaves it.
            activeFocusOnTab: activeFocus || (item.rows !== null && item.rows.keyRow === item.index)
            onActivated: item.activate()
            Keys.onUpPressed: item.focusRow(item.rows.shownRowFrom(item.index, -1))
            Keys.onDownPressed: item.focusRow(item.rows.shownRowFrom(item.index, 1))
            Keys.onRightPressed: {
                if (!item.isGroup) return
                if (!item.open) item.chevronTapped(item.navId)
                else item.focusRow(item.rows.shownRowFrom(item.index, 1))
            }
            Keys.onLeftPressed: {
                if (item.isGroup && item.open) item.chevronTapped(item.navId)
                else if (!item.isGroup) item.focusRow(item.rows.groupRowOf(item.index))
            }
        }
        AppIcon {
            id: chevron
            visible: item.isGroup && item.hasEntries
            x: 2
            anchors.verticalCenter: parent.verticalCenter
            name: item.open ? "expand_more" : "chevron_right"
            size: 18
            color: ThemeProvider.theme.onSurfaceVariant
            MouseArea {
                anchors.fill: parent
                anchors.margins: -4
                onClicked: item.chevronTapped(item.navId)
            }
        }
        Text {
            x: item.isGroup ? 24 : 12
            width: parent.width - x - 8
            anchors.verticalCenter: parent.verticalCenter
            text: item.title
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.WordWrap
            color: item.active ? item.primary : (item.isGroup ? ThemeProvider.theme.onSurface
                                                              : ThemeProvider.theme.onSurfaceVariant)
            font.family: ThemeProvider.theme.fontFamily
            font.pixelSize: item.isGroup ? ThemeProvider.theme.bodyMedium : ThemeProvider.theme.bodySmall + 1
            font.weight: item.active ? Font.Bold : (item.isGroup ? Font.DemiBold : Font.Medium)
        }
    }
}
