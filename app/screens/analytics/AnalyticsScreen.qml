import QtQuick
import QtQuick.Controls
import Parvel.App

// The usage totals: overview figures, averages, replies per model and calls
// per tool. Updates live while open; pulling down reads the stored totals again.
GlassSettingsScaffold {
    id: screen
    title: AppLocalizations.current.text("analytics")

    AnalyticsScreenModel { id: stats }

    LinearProgress {
        objectName: "analyticsLoading"
        visible: stats.loading
        anchors.centerIn: parent
        width: 160
        indeterminate: true
    }

    Flickable {
        id: list
        visible: !stats.loading
        anchors.fill: parent
        contentHeight: form.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (contentY < -64) stats.refresh()

        DesktopSettingsForm {
            id: form
            width: list.width
            maximumWidth: 720
            implicitHeight: body.implicitHeight + 36
            Column {
                id: body
                x: 16; y: 20
                width: parent.width - 32
                spacing: 12

                AnalyticsSectionLabel { text: AppLocalizations.current.text("overview") }
                DesktopSettingsGrid {
                    width: parent.width
                    AnalyticsStatCard { icon: "message"; label: AppLocalizations.current.text("messages"); value: stats.messagesText; accent: ThemeProvider.theme.primary }
                    AnalyticsStatCard { icon: "chat_bubble_outline"; label: AppLocalizations.current.text("conversations"); value: stats.conversationsText; accent: ThemeProvider.theme.tertiary }
                    AnalyticsStatCard { icon: "token"; label: AppLocalizations.current.text("totalTokens"); value: stats.totalTokensText; accent: AppPalette.materialOrange }
                    AnalyticsStatCard { icon: "speed"; label: AppLocalizations.current.text("avgResponse"); value: stats.avgResponseText; accent: AppPalette.materialGreen }
                }

                Item { width: 1; height: 4 }
                AnalyticsSectionLabel { text: AppLocalizations.current.text("averages") }
                DesktopSettingsGrid {
                    width: parent.width
                    AnalyticsStatCard { icon: "data_usage"; label: AppLocalizations.current.text("tokensPerChat"); value: stats.tokensPerChatText; accent: AppPalette.materialDeepOrange }
                    AnalyticsStatCard { icon: "forum"; label: AppLocalizations.current.text("msgsPerChat"); value: stats.msgsPerChatText; accent: AppPalette.materialIndigo }
                    AnalyticsStatCard { icon: "short_text"; label: AppLocalizations.current.text("tokensPerMsg"); value: stats.tokensPerMsgText; accent: AppPalette.materialTeal }
                    AnalyticsStatCard { icon: "star"; label: AppLocalizations.current.text("topModel"); value: stats.topModelName; accent: AppPalette.materialAmber }
                }

                Item { width: 1; height: 4 }
                AnalyticsSectionLabel { text: AppLocalizations.current.text("modelUsage") }
                AnalyticsUsageCard {
                    objectName: "analyticsModelUsage"
                    visible: stats.modelRows.length > 0
                    width: parent.width
                    rows: stats.modelRows
                }
                AnalyticsEmptyCard {
                    visible: stats.modelRows.length === 0
                    width: parent.width
                    text: AppLocalizations.current.text("noModelUsageData")
                }

                Item { width: 1; height: 4 }
                AnalyticsSectionLabel { text: "Tool Usage" }
                AnalyticsUsageCard {
                    objectName: "analyticsToolUsage"
                    visible: stats.toolRows.length > 0
                    width: parent.width
                    rows: stats.toolRows
                    withIcons: true
                }
                AnalyticsEmptyCard {
                    visible: stats.toolRows.length === 0
                    width: parent.width
                    text: "No tool usage data yet."
                }

                Row {
                    width: parent.width
                    spacing: 8
                    opacity: 0.6
                    AppIcon { name: "info_outline"; size: 14; color: ThemeProvider.theme.onSurfaceVariant }
                    Text {
                        width: parent.width - 22
                        wrapMode: Text.Wrap
                        text: AppLocalizations.current.text("analyticsSync")
                        color: ThemeProvider.theme.onSurfaceVariant
                        font.family: ThemeProvider.theme.fontFamily
                        font.pixelSize: ThemeProvider.theme.labelSmall + 1
                    }
                }
            }
        }
    }
}
