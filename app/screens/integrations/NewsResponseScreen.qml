import QtQuick
import QtQuick.Controls
import Parvel.App

// The stored news briefing: its headline, age and readable body, with a
// refresh and the widget settings. Opened by the news action of the deep-link
// channel, which this desktop build does not have.
GlassSettingsScaffold {
    id: screen
    title: AppLocalizations.current.text("newsBriefing")
    hasActions: true

    NewsBriefingModel {
        id: news
        onToast: (text) => GlassToast.show("info", text)
    }
    Component.onCompleted: news.load()

    Row {
        id: actions
        z: 2
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 4
        spacing: 4
        ToolButton {
            objectName: "newsRefreshButton"
            enabled: !news.refreshing
            ToolTip.visible: hovered
            ToolTip.text: AppLocalizations.current.text("refreshNow")
            contentItem: AppIcon { name: "refresh"; size: 20; color: ThemeProvider.theme.onSurface }
            onClicked: news.refresh()
        }
        ToolButton {
            objectName: "newsSettingsButton"
            ToolTip.visible: hovered
            ToolTip.text: AppLocalizations.current.text("widgetSettings")
            contentItem: AppIcon { name: "settings"; size: 20; color: ThemeProvider.theme.onSurface }
            onClicked: widgetPage.active = true
        }
    }

    LinearProgress {
        visible: news.refreshing
        indeterminate: true
        width: parent.width
        z: 1
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: news.loading
        running: visible
    }

    Flickable {
        id: list
        anchors.fill: parent
        visible: !news.loading
        contentHeight: content.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        // Pulling the list down past its top refreshes, like the button.
        onDragEnded: if (contentY < -64 && !news.refreshing) news.refresh()

        Column {
            id: content
            x: 16; y: 20
            width: list.width - 32
            spacing: 10

            Text {
                visible: news.hasBriefing && news.headline.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: news.headline
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.titleLarge
                font.weight: Font.Bold
            }
            Row {
                visible: news.hasBriefing
                spacing: 6
                AppIcon { name: "schedule"; size: 16; color: ThemeProvider.theme.onSurfaceVariant; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: news.ageText
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodySmall + 1
                }
                ToolButton {
                    anchors.verticalCenter: parent.verticalCenter
                    ToolTip.visible: hovered
                    ToolTip.text: AppLocalizations.current.text("copy")
                    contentItem: AppIcon { name: "content_copy"; size: 16; color: ThemeProvider.theme.onSurfaceVariant }
                    onClicked: news.copy()
                }
            }
            TextEdit {
                visible: news.hasBriefing
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.MarkdownText
                text: news.markdown
                color: ThemeProvider.theme.onSurface
                font.family: ThemeProvider.theme.fontFamily
                font.pixelSize: ThemeProvider.theme.bodyMedium + 1
                onLinkActivated: (link) => news.openLink(link)
            }

            Column {
                visible: !news.hasBriefing
                width: parent.width
                topPadding: 60
                spacing: 10
                AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "newspaper"; size: 48; color: ThemeProvider.theme.onSurfaceVariant }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: AppLocalizations.current.text("noBriefingYet")
                    color: ThemeProvider.theme.onSurface
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.titleMedium
                    font.weight: Font.DemiBold
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Click refresh to generate one now."
                    color: ThemeProvider.theme.onSurfaceVariant
                    font.family: ThemeProvider.theme.fontFamily
                    font.pixelSize: ThemeProvider.theme.bodyMedium
                }
            }
        }
    }

    // The widget settings open as a page of their own over this screen.
    Loader {
        id: widgetPage
        anchors.fill: parent
        z: 5
        active: false
        sourceComponent: WidgetSettingsScreen {
            onBack: {
                widgetPage.active = false
                news.load()
            }
        }
    }
}
