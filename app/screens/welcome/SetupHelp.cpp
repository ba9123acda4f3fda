/*
 * Turns a raw connection error or a detected network issue into help content that the dialogs and
 * the banner can show. connectionErrorHelpFor asks connectHostHelpFor first and falls back to the
 * LAN help; both reduce the error to an enum kind, which hostHelp and lanHelp map to texts and an
 * icon. networkIssueHelp does the same for the banner. Nothing is kept between calls, and texts
 * are looked up while the content is built.
 */
#include "screens/welcome/SetupHelp.h"

#include "l10n/AppLocalizations.h"
#include "l10n/TransportFailureText.h"
#include "models/ProviderKind.h"
#include "utils/LocalhostConnectionError.h"

#include <nlohmann/json.hpp>

namespace
{
QString setupHelpText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

QString setupHelpFormat(const char *key, const QVariantMap &args)
{
    return AppLocalizations::instance().format(QString::fromLatin1(key), args);
}
} // namespace

// Steps stay unnumbered in the struct and get their numbers only here, so a caller that numbers
// them beforehand would show them twice. The screenshot label is empty when there is no
// screenshot.
QVariantMap SetupHelpContent::toVariantMap() const
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("steps"), SetupHelp::numberedSteps(steps)},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("screenshot"), screenshot},
            {QStringLiteral("screenshotLabel"),
             screenshot ? setupHelpText("lmStudioServerSettingsImageLabel") : QString()}};
}

namespace SetupHelp
{

SetupHelpContent lanHelp(LanServerErrorKind kind)
{
    if (kind == LanServerErrorKind::hostDown) {
        return {.title = setupHelpText("lmStudioHostDownTitle"),
                .steps = {setupHelpText("lmStudioHostDownStep1"), setupHelpText("lmStudioHostDownStep2")},
                .icon = QStringLiteral("power_settings_new"),
                .screenshot = true};
    }
    // Each kind other than hostDown ends here, connectionRefused among them.
    return {.title = setupHelpText("lmStudioPcNotAllowingTitle"),
            .steps = {setupHelpText("lmStudioPcNotAllowingBody")},
            .icon = QStringLiteral("desktop_windows"),
            .screenshot = true};
}

SetupHelpContent hostHelp(ConnectHostErrorKind kind)
{
    switch (kind) {
    case ConnectHostErrorKind::lanHostDown:
        return lanHelp(LanServerErrorKind::hostDown);
    case ConnectHostErrorKind::usb:
        return {.title = setupHelpText("waitingForMac"),
                .steps = {setupHelpText("waitingForMacBody")},
                .icon = QStringLiteral("usb")};
    // Leaves the switch for the return below it, which thus holds the "share with phone" help and
    // also gives the function a result for a value without a case.
    case ConnectHostErrorKind::shareWithPhone:
        break;
    }
    return {.title = setupHelpText("cantReachMacTitle"),
            .steps = {setupHelpText("cantReachMacStep1"), setupHelpText("cantReachMacStep2")},
            .icon = QStringLiteral("phonelink")};
}

std::optional<SetupHelpContent> connectHostHelpFor(const QString &error, bool remoteAccessActive,
                                                   const QString &providerKind, const QString &serverUrl, bool usbMode)
{
    // The classifier is handed a JSON value, so the plain error text is wrapped as a JSON string,
    // in UTF-8.
    const std::optional<ConnectHostErrorKind> kind =
        ConnectHostError::classify(nlohmann::ordered_json(error.toStdString()), remoteAccessActive, serverUrl, usbMode);
    if (!kind) return std::nullopt;
    // The LAN help's texts and screenshot are about LM Studio, so they would mislead a user of
    // another back-end.
    if (*kind == ConnectHostErrorKind::lanHostDown && ProviderKinds::fromName(providerKind) != ProviderKind::lmStudio)
        return hostHelp(ConnectHostErrorKind::shareWithPhone);
    return hostHelp(*kind);
}

std::optional<SetupHelpContent> connectionErrorHelpFor(const QString &error, bool remoteAccessActive,
                                                       const QString &providerKind, const QString &serverUrl,
                                                       bool usbMode)
{
    // Host help comes first: an error that both checks would accept gets the host help.
    if (std::optional<SetupHelpContent> host =
            connectHostHelpFor(error, remoteAccessActive, providerKind, serverUrl, usbMode))
        return host;
    // The check and the classifier are separate calls, so the classifier may name no kind for an
    // error the check accepted. Such an error counts as connectionRefused and gets the "not
    // allowing" help.
    if (LanServerError::shouldShowLmStudioLanHelp(error, ProviderKinds::fromName(providerKind), serverUrl))
        return lanHelp(LanServerError::classify(error).value_or(LanServerErrorKind::connectionRefused));
    return std::nullopt;
}

QString connectionFailedMessage(const QString &error, const QString &serverUrl)
{
    // The localhost advice replaces the error text entirely; only the general message below
    // includes it, after TransportFailureText has prepared it for display.
    if (LocalhostConnectionError::matches(error, serverUrl)) return setupHelpText("localhostConnectionHelp");
    return setupHelpFormat("connectionError", {{QStringLiteral("errorText"), TransportFailureText::shown(error)}});
}

SetupHelpContent networkIssueHelp(const NetworkIssue &issue)
{
    const QString name = issue.backendName.isEmpty() ? QStringLiteral("LM Studio") : issue.backendName;
    switch (issue.kind) {
    // Offline shares the return after the switch, the only help here that names no server and so
    // leaves the name unused.
    case NetworkIssueKind::offline:
        break;
    case NetworkIssueKind::needsWifi:
        return {.title = setupHelpFormat("networkNeedsWifiTitle", {{QStringLiteral("serverName"), name}}),
                .steps = {setupHelpFormat("networkNeedsWifiBody", {{QStringLiteral("serverName"), name},
                                                                   {QStringLiteral("serverAddress"), issue.host}})},
                .icon = QStringLiteral("wifi_off")};
    case NetworkIssueKind::lostWifi:
        return {.title = setupHelpFormat("networkLostWifiTitle", {{QStringLiteral("serverName"), name}}),
                .steps = {setupHelpText("networkLostWifiBody")},
                .icon = QStringLiteral("wifi_off")};
    }
    return {.title = setupHelpText("networkOfflineTitle"),
            .steps = {setupHelpText("networkOfflineBody")},
            .icon = QStringLiteral("cloud_off")};
}

QStringList numberedSteps(const QStringList &steps)
{
    // Covers the empty list as well as a single step. With two steps, "Open" and "Start" become
    // "1. Open" and "2. Start", as the index starts at 0 and the label at 1.
    if (steps.size() < 2) return steps;
    QStringList numbered;
    for (qsizetype i = 0; i < steps.size(); ++i)
        numbered.append(QString::number(i + 1) + QStringLiteral(". ") + steps.at(i));
    return numbered;
}

} // namespace SetupHelp
