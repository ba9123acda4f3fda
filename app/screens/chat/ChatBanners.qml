import QtQuick
import Parvel.App

// The banner row above the conversation: the thinking-budget notice and the
// error banner (a help banner with steps and actions, or a compact one-line
// error with its details), as the screen's model decides.
Column {
    id: banners
    // The screen's model (a stand-in until the screen hands in its own).
    property ChatScreenModel screenModel: ChatScreenModel {}
    signal actionRequested(string action)
    readonly property var banner: screenModel.banner
    readonly property var t: AppLocalizations.texts
    spacing: 8

    ChatBannerCard {
        visible: banners.screenModel.showThinkingBudget
        width: parent.width
        icon: "psychology"
        title: banners.t.thinkingBudgetRetryTitle ?? ""
        steps: [banners.t.thinkingBudgetRetryBody ?? ""]
        actionLabels: [{ id: "adjustMaxTokens", label: banners.t.adjustMaxTokens ?? "", icon: "tune" }]
        onDismissed: banners.screenModel.dismissThinkingBudget()
        onActionRequested: function(id) { banners.actionRequested(id) }
    }
    ChatBannerCard {
        visible: banners.banner.kind === "help" || banners.banner.kind === "compact"
        width: parent.width
        tone: banners.banner.kind === "compact" ? "error" : "help"
        icon: banners.banner.kind === "compact" ? "error_outline" : (banners.banner.icon ?? "info")
        title: banners.banner.kind === "compact" ? (banners.banner.message ?? "") : (banners.banner.title ?? "")
        // The details only when they add something to the message.
        steps: banners.banner.kind === "compact"
               ? (banners.banner.details && banners.banner.details !== banners.banner.message ? [banners.banner.details] : [])
               : (banners.banner.steps ?? [])
        imageLabel: banners.banner.imageLabel ?? ""
        actionLabels: (banners.banner.actions ?? []).map(function(id) {
            if (id === "selectModel") return { id: id, label: banners.t.selectModel ?? "", icon: "swap_horiz" }
            if (id === "goToModels") return { id: id, label: banners.t.goToModels ?? "", icon: "storage" }
            return { id: id, label: banners.t.remoteAccessTurnOff ?? "", icon: "public_off" }
        })
        onDismissed: banners.screenModel.dismissBanner()
        onActionRequested: function(id) { banners.actionRequested(id) }
    }
}
