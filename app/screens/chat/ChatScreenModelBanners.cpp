// The chat screen's banners: the error banner, the network pill and the
// thinking-budget notice, and what their chips and close buttons do.
#include "screens/chat/ChatScreenModel.h"

#include "l10n/L10nText.h"
#include "models/CloudApiType.h"
#include "models/ConnectionIssue.h"
#include "models/ProviderKind.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/RemoteHostBackends.h"
#include "screens/ScreenServices.h"
#include "screens/chat/ChatBanner.h"
#include "screens/chat/ChatModelLoadPresenter.h"
#include "services/network/NetworkStatusService.h"
#include "utils/NetworkPreflightError.h"
#include "utils/ServerReachability.h"

#include <QDebug>
#include <QPointer>

// Turns chat and connection errors into what the chat screen shows, and carries out the user's
// response. computeBanners rebuilds the stored banner state from the settings and both error
// sources; the dismiss methods and modelPicked clear those sources instead of editing that state.
// Chips arrive as string ids in runBannerAction, which emits a signal or calls another method of
// the model. computeBanners needs a non-null m_chat, whereas the user-driven methods test their
// pointers first. The two remote access changes are coroutines nobody waits for, so they watch for
// objects destroyed while they are suspended.
void ChatScreenModel::computeBanners(const AppSettings &s, bool group, const std::optional<CloudApiProvider> &cloud)
{
    const QString &kind = s.activeProviderKind;
    QString backendName;
    if (ProviderKinds::fromName(kind) == ProviderKind::cloud)
        backendName = cloud ? CloudApiTypes::displayName(cloud->type) : QStringLiteral("the server");
    else
        backendName = RemoteHostBackends::displayName(kind);
    // For provider kinds without a server connection banner a stored connection error is left out
    // here, so only the chat error and the network snapshot can still lead to an issue.
    const std::optional<QString> connectionError =
        ChatBanners::showsServerConnectionBanner(kind) ? m_settings->connectionError() : std::nullopt;
    // The address judged is the cloud provider's effective base URL only when the active kind is
    // cloud and a provider was passed in. In the other cases it is the plain server URL, which is
    // also what the banner decision below gets for every kind.
    const ConnectionIssueSettings judged{.remoteAccessOn = s.isRemoteActive,
                                         .serverUrl = cloud && ProviderKinds::fromName(kind) == ProviderKind::cloud
                                                          ? cloud->effectiveBaseUrl()
                                                          : s.serverUrl,
                                         .activeProviderKind = kind,
                                         .usbModeOn = s.usbModeEnabled};
    const std::optional<ConnectionIssue> issue = resolveConnectionIssue(
        connectionError, m_services && m_services->network ? m_services->network->snapshot() : NetworkSnapshot{},
        backendName, judged, m_chat->error(), m_chat->errorDetail(), !group);
    // A stored URL of blanks counts as none: "  " trims to an empty string and gives false.
    const bool hasRemoteUrl = !s.remoteServerUrl.value_or(QString()).trimmed().isEmpty();
    m_banners.banner = ChatBanners::decide({.issue = issue,
                                            .chatError = m_chat->error(),
                                            .chatErrorDetail = m_chat->errorDetail(),
                                            .serverUrl = s.serverUrl,
                                            .isRemoteActive = s.isRemoteActive,
                                            .hasRemoteUrl = hasRemoteUrl,
                                            .usbModeEnabled = s.usbModeEnabled,
                                            .providerKind = kind,
                                            .selectedModel = s.selectedModel,
                                            .canCompressAndResend = m_chat->canCompressAndResendImages(),
                                            .largeImageBytes = m_chat->errors().largeUserImageBytes()})
                           .toVariantMap();
    // Offline and needs-Wi-Fi are the pill's, not a banner's.
    m_banners.networkPill.clear();
    // The pill was emptied just above, so an issue that has gone, or is of another kind, leaves no
    // pill from an earlier run.
    if (issue && (issue->kind == ConnectionIssueKind::offline || issue->kind == ConnectionIssueKind::needsWifi))
        m_banners.networkPill = {{QStringLiteral("kind"), issue->kind == ConnectionIssueKind::offline
                                                              ? QStringLiteral("offline")
                                                              : QStringLiteral("needsWifi")},
                                 {QStringLiteral("serverName"), issue->backendName},
                                 {QStringLiteral("serverAddress"), issue->host},
                                 {QStringLiteral("fromChat"), issue->source == ConnectionIssueSource::chat},
                                 {QStringLiteral("hasRemoteUrl"), hasRemoteUrl}};
    m_banners.showThinkingBudget = ChatBanners::showsThinkingBudget(m_chat->thinkingBudgetNotice(), m_chat->error());
}

// Ids are compared literally, so they must match the ones the banner hands out; an unknown id
// falls through and does nothing.
void ChatScreenModel::runBannerAction(const QString &action)
{
    if (action == u"selectModel")
        Q_EMIT selectModelRequested();
    else if (action == u"compressAndResendImages")
        compressAndResend();
    else if (action == u"turnOffRemoteAccess")
        turnOffRemoteAccess();
    else if (action == u"goToModels")
        Q_EMIT screenRequested(AppScreen::ModelManagement);
    else if (action == u"adjustMaxTokens")
        Q_EMIT screenRequested(AppScreen::ModelParameters);
    else if (action == u"openImageSettings")
        Q_EMIT screenRequested(AppScreen::ImageGenerationSettings);
    else if (action == u"openProviders")
        Q_EMIT screenRequested(AppScreen::Providers);
    else if (action == u"useRemoteAccess")
        useRemoteAccess();
}

void ChatScreenModel::turnOffRemoteAccess()
{
    // The coroutine uses the settings pointer before its first suspension, so a null one has to be
    // stopped here.
    if (m_settings) turnOffRemoteAccessAsync();
}

QCoro::Task<> ChatScreenModel::turnOffRemoteAccessAsync()
{
    // Each of the three can be destroyed during the wait. A QPointer then reads as null, which is
    // why they are tested again afterwards instead of going through the members.
    QPointer<ChatScreenModel> self(this);
    QPointer<SettingsProvider> settings(m_settings);
    QPointer<ChatProvider> chat(m_chat);
    // Looked up before the wait, so the catch block needs nothing but the still living model to
    // show it.
    const QString failed = l10nText("remoteAccessTurnOffFailed");
    try {
        co_await settings->remoteHost().deactivateRemoteAccess();
        // Reached only if the deactivation did not throw. After a failure the cache and both
        // errors stay as they are, and the user gets a toast.
        ServerReachability::clearCache();
        if (settings) settings->clearConnectionError();
        if (chat) chat->clearError();
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("Turn off Remote Access failed: ") + QString::fromUtf8(error.what());
        if (self) Q_EMIT self->toastRequested(failed);
    }
}

void ChatScreenModel::useRemoteAccess()
{
    if (m_settings) useRemoteAccessAsync();
}

QCoro::Task<> ChatScreenModel::useRemoteAccessAsync()
{
    QPointer<ChatScreenModel> self(this);
    QPointer<SettingsProvider> settings(m_settings);
    // With no usable stored URL there is nothing to reactivate, and control goes straight to the
    // setup page.
    if (!settings->settings().remoteServerUrl.value_or(QString()).trimmed().isEmpty()) {
        try {
            co_await settings->remoteHost().reactivateRemoteAccess();
        } catch (const std::exception &error) {
            // No return here: the state check below decides, so a thrown error ends on the setup
            // page just like a reactivation that left the flag off.
            qWarning().noquote() << QStringLiteral("Use Remote Access failed: ") + QString::fromUtf8(error.what());
        }
        // Must come before any member access, since the model may have been destroyed during the
        // wait.
        if (!self || !settings) co_return;
        // Success is judged by the setting itself, not by the call having returned. Only then are
        // the cached reachability and both errors dropped.
        if (settings->settings().isRemoteActive) {
            ServerReachability::clearCache();
            settings->clearConnectionError();
            if (m_chat) m_chat->clearError();
            co_return;
        }
    }
    // Nothing stored, or it did not come up: the page where it is set up.
    Q_EMIT screenRequested(AppScreen::RemoteAccess);
}

void ChatScreenModel::dismissNetworkIssue()
{
    // Only errors that match the network preflight are cleared; another chat or connection error
    // survives closing the pill. The two sources are tested independently, so one call can clear
    // both.
    if (m_chat && m_chat->error() && NetworkPreflightError::matches(*m_chat->error())) m_chat->clearError();
    if (m_settings && m_settings->connectionError() && NetworkPreflightError::matches(*m_settings->connectionError()))
        m_settings->clearConnectionError();
}

void ChatScreenModel::dismissBanner()
{
    // The banner says which source it came from, and only that source is cleared. A map without
    // this key reads as false and takes the settings branch.
    if (m_banners.banner.value(QStringLiteral("fromChat")).toBool()) {
        if (m_chat) m_chat->clearError();
    } else if (m_settings) {
        m_settings->clearConnectionError();
    }
}

void ChatScreenModel::dismissThinkingBudget()
{
    if (m_chat) m_chat->dismissThinkingBudgetNotice();
}

void ChatScreenModel::compressAndResend()
{
    // Asked again at the press, because the answer may have changed since the banner was built.
    if (!m_chat || !m_settings || !m_chat->canCompressAndResendImages()) return;
    m_chat->compressLastImagesAndResend(m_settings->settings(), m_settings, m_presenter);
}

// ---------------------------------------------------------------------------
// Select model sheet

void ChatScreenModel::modelPicked()
{
    // Clears both sources, unlike dismissBanner, which clears just one.
    if (m_settings) m_settings->clearConnectionError();
    if (m_chat) m_chat->clearError();
}
