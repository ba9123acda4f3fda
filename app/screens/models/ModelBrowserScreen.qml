import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.qmlmodels
import Parvel.App

// The one list screen behind the model pages: search, filter segments,
// pinned models, family groups, the card grid on wide windows, the details
// sheet and a floating primary button. It changes nothing itself: callers
// hand their rows to `viewModel` (ModelBrowserModel::setModels/setPinned, or
// their own ModelBrowserModel assigned here) and react to `tapped`,
// `filterSelected` and their own trailing controls.
Item {
    id: screen
    property string title: ""
    property Component headerActions: null
    property bool isLoading: false
    property Component emptyState: null
    property string searchHint: AppLocalizations.texts.modelBrowserSearchHint ?? ""
    // [{value, label}]; the value "all" filters nothing.
    property var filters: []
    property string selectedFilter: "all"
    property bool filtersInteractive: true
    property Component filterTrailing: null
    property Component banner: null
    property bool tapEnabled: false
    // Built per row or card; its parent (a Loader) carries `rowItem`, the row's map.
    property Component rowTrailing: null
    property bool showDownloadButton: false
    property Component downloadButton: null
    property Component primaryAction: null
    property bool groupByFamily: false
    property var familyOrder: []
    property bool singleColumn: false
    property bool inlineHeader: false
    property bool hasBack: true
    property ModelBrowserModel viewModel: ownModel
    signal filterSelected(string value)
    signal tapped(string id)
    signal back()

    readonly property var theme: ThemeProvider.theme
    readonly property bool tabletClass: AdaptiveLayout.isTabletClassLayout(screen.width)
    readonly property real bottomPadding: screen.primaryAction !== null ? 96 : 28

    ModelBrowserModel { id: ownModel }

    Binding { target: screen.viewModel; property: "selectedFilter"; value: screen.selectedFilter }
    Binding { target: screen.viewModel; property: "groupByFamily"; value: screen.groupByFamily }
    Binding { target: screen.viewModel; property: "familyOrder"; value: screen.familyOrder }
    Binding { target: screen.viewModel; property: "singleColumn"; value: screen.singleColumn }
    Binding { target: screen.viewModel; property: "availableWidth"; value: list.width }

    Connections {
        target: screen.viewModel
        function onTapped(id) { screen.tapped(id) }
    }

    // The dark shell behind the glass header.
    Rectangle {
        anchors.fill: parent
        visible: !screen.inlineHeader
        color: screen.theme.dark ? AppPalette.pageBackdropDark : AppPalette.pageBackdropLight
    }

    GlassPageHeader {
        id: header
        visible: !screen.inlineHeader
        width: parent.width
        title: screen.title
        hasBack: screen.hasBack
        onBack: screen.back()
        Loader {
            active: screen.headerActions !== null
            sourceComponent: screen.headerActions
        }
    }

    Rectangle {
        id: body
        anchors.fill: parent
        anchors.topMargin: screen.inlineHeader ? 0 : header.height
        radius: screen.inlineHeader ? 0 : 24
        color: screen.theme.surface
        Rectangle {
            visible: !screen.inlineHeader
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.height - parent.radius
            color: parent.color
        }

        BusyIndicator {
            anchors.centerIn: parent
            visible: screen.isLoading
            running: visible
        }

        ColumnLayout {
            id: column
            visible: !screen.isLoading
            width: screen.singleColumn ? Math.min(640, parent.width) : parent.width
            height: parent.height
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10

            RowLayout {
                visible: screen.inlineHeader
                Layout.fillWidth: true
                Layout.topMargin: 16
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Text {
                    Layout.fillWidth: true
                    text: screen.title
                    elide: Text.ElideRight
                    font.pixelSize: screen.theme.titleLarge
                    font.bold: true
                    color: screen.theme.onSurface
                }
                // On the page's own surface the glass buttons take the
                // canvas look, so they keep their contrast in a light theme.
                GlassCanvas {
                    implicitWidth: inlineActions.implicitWidth
                    implicitHeight: inlineActions.implicitHeight
                    Loader {
                        id: inlineActions
                        active: screen.inlineHeader && screen.headerActions !== null
                        sourceComponent: screen.headerActions
                    }
                }
            }

            TextField {
                id: searchField
                Layout.fillWidth: true
                Layout.topMargin: screen.inlineHeader ? 0 : 16
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                leftPadding: 40
                rightPadding: clearButton.visible ? 40 : 12
                topPadding: 12
                bottomPadding: 12
                placeholderText: screen.searchHint
                text: screen.viewModel ? screen.viewModel.query : ""
                onTextChanged: if (screen.viewModel) screen.viewModel.query = text
                background: Rectangle {
                    radius: 14
                    color: screen.theme.surfaceContainerHigh
                }
                AppIcon {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 20
                    color: screen.theme.onSurfaceVariant
                }
                ModelIconButton {
                    id: clearButton
                    visible: searchField.text.trim() !== ""
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "close"
                    iconSize: 16
                    onClicked: searchField.text = ""
                }
            }

            RowLayout {
                visible: screen.filters.length > 0 || screen.filterTrailing !== null
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 8
                ModelFilterBar {
                    visible: screen.filters.length > 0
                    Layout.maximumWidth: column.width - 32
                    filters: screen.filters
                    selectedValue: screen.selectedFilter
                    interactive: screen.filtersInteractive
                    onChanged: function(value) { screen.filterSelected(value) }
                }
                Loader {
                    active: screen.filterTrailing !== null
                    sourceComponent: screen.filterTrailing
                }
                Item { Layout.fillWidth: true }
            }

            Loader {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                active: screen.banner !== null
                visible: active
                sourceComponent: screen.banner
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                Loader {
                    anchors.fill: parent
                    active: screen.viewModel !== null && screen.viewModel.isEmpty
                    sourceComponent: screen.emptyState !== null ? screen.emptyState : defaultEmpty
                }

                ListView {
                    id: list
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    clip: true
                    spacing: 8
                    model: screen.viewModel ? screen.viewModel.entries : null
                    boundsBehavior: Flickable.StopAtBounds
                    footer: Item { width: 1; height: screen.bottomPadding }
                    delegate: chooser
                }
            }
        }
    }

    Loader {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        active: screen.primaryAction !== null
        sourceComponent: screen.primaryAction
    }

    Loader {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        active: screen.showDownloadButton && screen.downloadButton !== null
        sourceComponent: screen.downloadButton
    }

    ModelDetailsSheet { id: detailsSheet }

    Component {
        id: defaultEmpty
        Item {
            Text {
                font: ThemeProvider.theme.font
                anchors.centerIn: parent
                text: AppLocalizations.texts.hfNoModelsFound ?? ""
                color: screen.theme.onSurfaceVariant
            }
        }
    }

    DelegateChooser {
        id: chooser
        role: "kind"
        DelegateChoice {
            roleValue: ModelBrowserEntries.HeaderEntry
            // The roles arrive through `model`: declaring them as properties
            // of their own would hide the header's and the row's properties
            // of the same names, and they would show nothing.
            delegate: ModelGroupHeader {
                required property var model
                width: ListView.view.width
                title: model.title
                subtitle: model.subtitle
                expanded: model.expanded
                logo: model.logo
                onToggled: screen.viewModel.toggleGroup(model.family)
            }
        }
        DelegateChoice {
            roleValue: ModelBrowserEntries.ModelEntry
            delegate: ModelRow {
                required property var model
                item: model.item
                width: ListView.view.width
                tappable: screen.tapEnabled
                trailing: screen.rowTrailing
                onTapped: screen.viewModel.tap(item.id)
                onDetailsRequested: detailsSheet.show(item)
            }
        }
        DelegateChoice {
            roleValue: ModelBrowserEntries.GridLabelEntry
            delegate: Text {
                required property string title
                width: ListView.view.width
                topPadding: index > 0 ? 14 : 0
                bottomPadding: 2
                text: title
                font.pixelSize: ThemeProvider.theme.bodySmall
                font.bold: true
                font.letterSpacing: 1.6
                color: screen.theme.onSurfaceVariant
                required property int index
            }
        }
        DelegateChoice {
            roleValue: ModelBrowserEntries.CardLineEntry
            delegate: Row {
                required property var cards
                width: ListView.view.width
                height: 194
                spacing: 14
                Repeater {
                    model: cards
                    delegate: ModelCatalogCard {
                        required property var modelData
                        item: modelData
                        width: screen.viewModel.cardWidth
                        height: 188
                        tappable: screen.tapEnabled
                        trailing: screen.rowTrailing
                        onTapped: screen.viewModel.tap(modelData.id)
                        onDetailsRequested: detailsSheet.show(modelData)
                    }
                }
            }
        }
    }
}
