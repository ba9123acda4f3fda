import QtQuick
import QtQuick.Controls
import Parvel.App

// The widgets page: the main widget's background prompt and the news
// briefing's topic, with a preview of the stored briefing and its refresh.
GlassSettingsScaffold {
    id: screen
    title: "Widgets"

    WidgetSettingsModel {
        id: widgets
        onToast: (text) => GlassToast.show("info", text)
        onChanged: {
            if (!backgroundField.activeFocus) backgroundField.text = widgets.backgroundPrompt
            if (!newsField.activeFocus) newsField.text = widgets.newsPrompt
        }
    }
    Component.onCompleted: widgets.loadAll()

    component SectionLabel: Text {
        color: ThemeProvider.theme.onSurface
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.titleSmall + 1
        font.weight: Font.Bold
    }
    component Note: Text {
        wrapMode: Text.Wrap
        color: ThemeProvider.theme.onSurfaceVariant
        font.family: ThemeProvider.theme.fontFamily
        font.pixelSize: ThemeProvider.theme.bodyMedium
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: widgets.loading
        running: visible
    }

    Flickable {
        id: list
        anchors.fill: parent
        visible: !widgets.loading
        contentHeight: form.implicitHeight + 56
        clip: true

        DesktopSettingsForm {
            id: form
            y: 20
            width: list.width
            implicitHeight: column.implicitHeight

            Column {
                id: column
                x: 16
                width: parent.width - 32
                spacing: 12

                Note { width: parent.width; text: "Configure home-screen widgets. They update when you use the app." }

                SectionLabel { text: "Background prompt" }
                GlassSettingsCard {
                    width: parent.width
                    height: backgroundColumn.implicitHeight + 32
                    Column {
                        id: backgroundColumn
                        x: 16; y: 16
                        width: parent.width - 32
                        spacing: 10
                        Note {
                            width: parent.width
                            text: "Runs every few hours in the background. The result shows on the main Parvel widget."
                        }
                        TextArea {
                            id: backgroundField
                            objectName: "backgroundPromptField"
                            width: parent.width
                            wrapMode: TextArea.Wrap
                            placeholderText: "Background Prompt — e.g. \"What is a cool history fact for today?\""
                        }
                        Button {
                            text: AppLocalizations.texts.firstChatNameSave
                            highlighted: true
                            onClicked: widgets.savePrompt(backgroundField.text)
                        }
                    }
                }

                SectionLabel { text: "News widget" }
                GlassSettingsCard {
                    width: parent.width
                    height: newsColumn.implicitHeight + 32
                    Column {
                        id: newsColumn
                        x: 16; y: 16
                        width: parent.width - 32
                        spacing: 10
                        Row {
                            spacing: 10
                            AppIcon { name: "newspaper"; size: 22; color: ThemeProvider.theme.primary }
                            SectionLabel { text: AppLocalizations.texts.newsBriefing }
                        }
                        Note {
                            width: parent.width
                            text: "Set a topic. We refresh on app launch (at most every 3 hours), or click Refresh now."
                        }
                        TextArea {
                            id: newsField
                            objectName: "newsPromptField"
                            width: parent.width
                            wrapMode: TextArea.Wrap
                            placeholderText: "News topic prompt — e.g. \"Top AI research news this week\""
                        }
                        Row {
                            spacing: 10
                            Button {
                                text: AppLocalizations.texts.firstChatNameSave
                                flat: true
                                onClicked: widgets.saveNewsPrompt(newsField.text)
                            }
                            Button {
                                objectName: "newsRefreshNowButton"
                                text: AppLocalizations.texts.refresh
                                highlighted: true
                                enabled: !widgets.refreshing
                                onClicked: widgets.refreshNewsNow(newsField.text)
                                BusyIndicator {
                                    visible: widgets.refreshing
                                    running: visible
                                    width: 16; height: 16
                                    anchors.verticalCenter: parent.verticalCenter
                                    anchors.left: parent.left
                                    anchors.leftMargin: 4
                                }
                            }
                        }
                        Rectangle {
                            width: parent.width
                            height: preview.implicitHeight + 24
                            radius: 12
                            color: ThemeProvider.theme.surfaceContainerHigh
                            Column {
                                id: preview
                                x: 12; y: 12
                                width: parent.width - 24
                                spacing: 6
                                Item {
                                    width: parent.width
                                    height: previewTitle.implicitHeight
                                    Note { id: previewTitle; text: "Latest on widget" }
                                    Note { anchors.right: parent.right; text: widgets.previewAge }
                                }
                                Text {
                                    width: parent.width
                                    wrapMode: Text.Wrap
                                    text: widgets.previewHeadline
                                    color: ThemeProvider.theme.onSurface
                                    font.family: ThemeProvider.theme.fontFamily
                                    font.pixelSize: ThemeProvider.theme.bodyLarge
                                    font.weight: Font.Bold
                                }
                                Note {
                                    visible: widgets.previewBody.length > 0
                                    width: parent.width
                                    maximumLineCount: 6
                                    elide: Text.ElideRight
                                    text: widgets.previewBody
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
