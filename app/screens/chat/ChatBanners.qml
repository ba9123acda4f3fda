import QtQuick
import Parvel.App

// The banner row above the conversation: the thinking-budget notice and the
// error banner (a help banner with steps and actions, or the compact error
// banner), as the screen's model decides.
Column {
    id: banners
    objectName: "chatBanners"
    // The screen's model (a stand-in until the screen hands in its own).
    property ChatScreenModel screenModel: ChatScreenModel {}
    signal actionRequested(string action)
    readonly property var banner: screenModel.banner
    readonly property var t: AppLocalizations.texts
    spacing: 8

    function actionLabelsOf(ids) {
        return ids.map(function(id) {
            if (id === "selectModel") return { id: id, label: banners.t.selectModel ?? "", icon: "swap_horiz" }
            if (id === "goToModels") return { id: id, label: banners.t.goToModels ?? "", icon: "storage" }
            if (id === "openImageSettings") return { id: id, label: banners.t.openImageSettings ?? "", icon: "tune" }
            if (id === "openProviders") return { id: id, label: banners.t.networkSwitchProvider ?? "", icon: "swap_horiz" }
            if (id === "useRemoteAccess")
                return { id: id, icon: "public",
                         label: (banners.banner.remoteUrlSet ? banners.t.networkUseRemoteAccess : banners.t.remoteAccess) ?? "" }
            return { id: id, label: banners.t.remoteAccessTurnOff ?? "", icon: "public_off" }
        })
    }

    // A group chat whose participant list cannot be read: its messages show, nobody answers.
    ChatBannerCard {
        objectName: "groupReadErrorBanner"
        visible: (banners.screenModel.groupReadError ?? "").length > 0
        width: parent.width
        tone: "error"
        icon: "group_off"
        title: "The participants of this group chat cannot be read."
        steps: [banners.screenModel.groupReadError ?? ""]
    }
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
    // A help banner, or the lost Wi-Fi (offline and needs-Wi-Fi are the pill's).
    ChatBannerCard {
        objectName: "chatHelpBanner"
        visible: banners.banner.kind === "help" || banners.banner.kind === "networkIssue"
        width: parent.width
        tone: "help"
        icon: banners.banner.icon ?? "info"
        title: banners.banner.title ?? ""
        steps: banners.banner.steps ?? []
        imageLabel: banners.banner.imageLabel ?? ""
        actionLabels: banners.actionLabelsOf(banners.banner.actions ?? [])
        onDismissed: banners.screenModel.dismissBanner()
        onActionRequested: function(id) { banners.actionRequested(id) }
    }
    CompactErrorBanner {
        objectName: "chatErrorBanner"
        width: parent.width
        message: banners.banner.kind === "compact" ? (banners.banner.message ?? "") : ""
        detail: banners.banner.details ?? ""
        extraActions: banners.actionLabelsOf(banners.banner.actions ?? [])
        hasAdjustMaxTokens: true
        hasImageSettings: true
        hasCompressAndResend: banners.banner.offerCompressAndResend ?? false
        largeImageBytes: banners.banner.largeImageBytes ?? 0
        onDismissed: banners.screenModel.dismissBanner()
        onActionRequested: function(id) { banners.actionRequested(id) }
    }
}
