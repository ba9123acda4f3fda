/*
 * Chooses the one banner that the chat screen shows for an error and turns it into a map of plain
 * values. ChatBanners::decide joins the error and its detail into one text, then tries a row of
 * classifiers on it and returns at the first match. Recognised causes get a help banner with a
 * title, steps and action ids, and whatever is left becomes the compact banner with the raw
 * message. Texts come from the localisation table by key, while icons and actions are fixed ids.
 * Nothing is kept between calls, so equal input in the same language gives an equal banner.
 */
#include "screens/chat/ChatBanner.h"

#include "l10n/AppLocalizations.h"
#include "models/LanServerError.h"
#include "models/ProviderKind.h"
#include "utils/ComfyUiPromptError.h"
#include "utils/ConnectHostError.h"
#include "utils/ImageGenUnreachableError.h"
#include "utils/ModelNotFoundError.h"
#include "utils/ServerUnreachableError.h"

#include <nlohmann/json.hpp>

namespace
{
QString bannerText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

QString bannerFormat(const char *key, const QVariantMap &args)
{
    return AppLocalizations::instance().format(QString::fromLatin1(key), args);
}

const QString kLmStudioImage = QStringLiteral("assets/images/lm_studio_network_settings.png");
} // namespace

// Flattens the banner into string keys; a renamed key must be renamed for its readers too, since a
// missing map key raises no compile error.
QVariantMap ChatBanner::toVariantMap() const
{
    // Indexed by the enumerator's number, so the names must stay in the order of Kind: help is 2
    // and gives "help". A new enumerator needs its name at the same position.
    static const char *kinds[] = {"none", "networkIssue", "help", "compact"};
    // A missing image size is passed as an invalid QVariant, which a reader can tell from a size
    // of 0.
    return {{QStringLiteral("kind"), QString::fromLatin1(kinds[int(kind)])},
            {QStringLiteral("fromChat"), fromChat},
            {QStringLiteral("title"), title},
            {QStringLiteral("steps"), steps},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("image"), image},
            {QStringLiteral("imageLabel"), imageLabel},
            {QStringLiteral("message"), message},
            {QStringLiteral("details"), details},
            {QStringLiteral("actions"), actions},
            {QStringLiteral("remoteUrlSet"), remoteUrlSet},
            {QStringLiteral("offerCompressAndResend"), offerCompressAndResend},
            {QStringLiteral("largeImageBytes"), largeImageBytes ? QVariant(*largeImageBytes) : QVariant()},
            {QStringLiteral("networkIssueKind"), networkIssueKind}};
}

namespace ChatBanners
{

// What counts is that an error is present: an empty error string also hides the notice.
bool showsThinkingBudget(bool notice, const std::optional<QString> &chatError)
{
    return notice && !chatError;
}

// The kinds excluded are the on-device ones, Apple Intelligence and cloud. Any other kind gives
// true, so a new provider kind shows the banner unless isOnDevice accepts it or it is added here.
bool showsServerConnectionBanner(const QString &activeProviderKind)
{
    return !ProviderKinds::isOnDevice(ProviderKinds::fromName(activeProviderKind)) &&
           ProviderKinds::fromName(activeProviderKind) != ProviderKind::appleIntelligence &&
           ProviderKinds::fromName(activeProviderKind) != ProviderKind::cloud;
}

// The tests run from particular causes to the general fallback, and the first match wins. One text
// may satisfy several classifiers, so moving a block can change which banner the user sees.
ChatBanner decide(const ChatBannerInput &input)
{
    ChatBanner banner;
    // No issue gives a default banner of kind none, which shows nothing.
    if (!input.issue) return banner;
    const ConnectionIssue &issue = *input.issue;
    // Offline and needs-Wi-Fi also return kind none; the network pill shows those.
    if (issue.kind == ConnectionIssueKind::offline || issue.kind == ConnectionIssueKind::needsWifi) return banner;

    banner.fromChat = issue.source == ConnectionIssueSource::chat;
    QString error;
    // A chat issue takes its text from the engine's error and falls back to the issue's own
    // message when the engine holds none. A connection issue uses its own message even if a chat
    // error is present.
    if (banner.fromChat && input.chatError)
        error = *input.chatError;
    else
        error = issue.message.value_or(QString());
    // The detail follows the source strictly: a chat issue without a chat detail does not borrow
    // the issue's detail.
    const std::optional<QString> detail = banner.fromChat ? input.chatErrorDetail : issue.detail;
    // The classifiers get both parts, as the telling words may be in either. Error "Failed" with
    // detail "code 7" becomes "Failed", a line break, "code 7"; an empty or absent detail adds no
    // break.
    const QString blob = detail && !detail->isEmpty() ? error + u'\n' + *detail : error;
    // Resending applies to a failed chat message, so a connection banner keeps the defaults: no
    // offer and no image size.
    if (banner.fromChat) {
        banner.offerCompressAndResend = input.canCompressAndResend;
        banner.largeImageBytes = input.largeImageBytes;
    }

    // Offline and needs-Wi-Fi left above: what remains is the lost Wi-Fi.
    if (const std::optional<NetworkIssue> network = issue.networkIssue()) {
        banner.kind = ChatBanner::Kind::networkIssue;
        banner.networkIssueKind = QStringLiteral("lostWifi");
        // A name that is empty or just spaces is replaced; any other name is shown as stored,
        // without trimming.
        const QString name =
            network->backendName.trimmed().isEmpty() ? QStringLiteral("LM Studio") : network->backendName;
        banner.title = bannerFormat("networkLostWifiTitle", {{QStringLiteral("serverName"), name}});
        banner.steps = {bannerText("networkLostWifiBody")};
        banner.icon = QStringLiteral("wifi_off");
        banner.actions = {QStringLiteral("useRemoteAccess"), QStringLiteral("openProviders")};
        // Set in this branch alone, the one that offers "useRemoteAccess", whose label depends on
        // it.
        banner.remoteUrlSet = input.hasRemoteUrl;
        return banner;
    }

    // Tried before the general host check below, which has a host-down case with the same title,
    // so that LM Studio's own help comes first.
    if (LanServerError::shouldShowLmStudioLanHelp(blob, ProviderKinds::fromName(input.providerKind), input.serverUrl)) {
        banner.kind = ChatBanner::Kind::help;
        // A host that is down gets two steps about starting it. Every other LAN error accepted
        // above is treated as a computer that does not allow the connection.
        if (LanServerError::classify(blob) == LanServerErrorKind::hostDown) {
            banner.title = bannerText("lmStudioHostDownTitle");
            banner.steps = {bannerText("lmStudioHostDownStep1"), bannerText("lmStudioHostDownStep2")};
            banner.icon = QStringLiteral("power_settings_new");
        } else {
            banner.title = bannerText("lmStudioPcNotAllowingTitle");
            banner.steps = {bannerText("lmStudioPcNotAllowingBody")};
            banner.icon = QStringLiteral("desktop_windows");
        }
        banner.image = kLmStudioImage;
        banner.imageLabel = bannerText("lmStudioServerSettingsImageLabel");
        return banner;
    }

    // The text is wrapped as a JSON string value, not parsed. Even a blob that looks like a JSON
    // object reaches the classifier as one string, and malformed JSON cannot throw a parse error
    // here.
    const std::optional<ConnectHostErrorKind> hostKind = ConnectHostError::classify(
        nlohmann::ordered_json(blob.toStdString()), input.isRemoteActive, input.serverUrl, input.usbModeEnabled);
    if (hostKind) {
        banner.kind = ChatBanner::Kind::help;
        // There is no default case: a new host error kind needs its own case, or the help banner
        // is returned without title and steps.
        switch (*hostKind) {
        case ConnectHostErrorKind::shareWithPhone:
            banner.title = bannerText("cantReachMacTitle");
            banner.steps = {bannerText("cantReachMacStep1"), bannerText("cantReachMacStep2")};
            banner.icon = QStringLiteral("phonelink");
            // Turning remote access off is offered just when it is on; otherwise this banner has
            // steps but no action.
            if (input.isRemoteActive) banner.actions = {QStringLiteral("turnOffRemoteAccess")};
            break;
        case ConnectHostErrorKind::usb:
            banner.title = bannerText("waitingForMac");
            banner.steps = {bannerText("waitingForMacBody")};
            banner.icon = QStringLiteral("usb");
            break;
        // The title and first step serve every provider. The second step and the settings picture
        // belong to LM Studio and are added for that kind alone.
        case ConnectHostErrorKind::lanHostDown: {
            const bool lmStudio = ProviderKinds::fromName(input.providerKind) == ProviderKind::lmStudio;
            banner.title = bannerText("lmStudioHostDownTitle");
            banner.steps = {bannerText("lmStudioHostDownStep1")};
            if (lmStudio) {
                banner.steps.append(bannerText("lmStudioHostDownStep2"));
                banner.image = kLmStudioImage;
                banner.imageLabel = bannerText("lmStudioServerSettingsImageLabel");
            }
            banner.icon = QStringLiteral("power_settings_new");
            break;
        }
        }
        return banner;
    }

    if (ModelNotFoundError::matches(blob)) {
        // A missing or blank selection gives an empty name, and the general body is used so that
        // the sentence has no gap where the model name belongs.
        const QString model = input.selectedModel.value_or(QString()).trimmed();
        banner.kind = ChatBanner::Kind::help;
        banner.title = bannerText("modelMissingTitle");
        banner.steps = {model.isEmpty()
                            ? bannerText("modelMissingBody")
                            : bannerFormat("modelMissingBodyNamed", {{QStringLiteral("modelName"), model}})};
        banner.actions = {QStringLiteral("selectModel"), QStringLiteral("goToModels")};
        banner.icon = QStringLiteral("smart_toy");
        return banner;
    }

    // ComfyUI turned the image workflow down for a reason the user can fix.
    if (const std::optional<ComfyUiPromptError> comfy = ComfyUiPromptError::parse(blob);
        comfy && comfy->kind != ComfyUiPromptErrorKind::workflowRejected) {
        // Trimmed first, so that a blank checkpoint name counts as none in the unknownCheckpoint
        // case below.
        const QString checkpoint = comfy->checkpoint.value_or(QString()).trimmed();
        banner.kind = ChatBanner::Kind::help;
        switch (comfy->kind) {
        case ComfyUiPromptErrorKind::noCheckpoints:
            banner.steps = {bannerText("comfyUiNoCheckpointsBody")};
            break;
        // Without a name there is nothing to quote, so the text for "no checkpoint selected" is
        // shown instead.
        case ComfyUiPromptErrorKind::unknownCheckpoint:
            banner.steps = {checkpoint.isEmpty() ? bannerText("comfyUiNoCheckpointSelectedBody")
                                                 : bannerFormat("comfyUiUnknownCheckpointBody",
                                                                {{QStringLiteral("checkpointName"), checkpoint}})};
            break;
        case ComfyUiPromptErrorKind::diffusionOnly:
            banner.steps = {bannerText("comfyUiDiffusionOnlyBody")};
            break;
        case ComfyUiPromptErrorKind::noCheckpointSelected:
        // The condition above already excludes workflowRejected, which goes on to the later tests;
        // the label is here to keep the switch complete.
        case ComfyUiPromptErrorKind::workflowRejected:
            banner.steps = {bannerText("comfyUiNoCheckpointSelectedBody")};
            break;
        }
        // Only diffusionOnly has a title of its own. The other kinds share one title and differ in
        // their step.
        banner.title = bannerText(comfy->kind == ComfyUiPromptErrorKind::diffusionOnly ? "comfyUiDiffusionOnlyTitle"
                                                                                       : "comfyUiNoCheckpointsTitle");
        banner.actions = {QStringLiteral("openImageSettings")};
        banner.icon = QStringLiteral("image");
        return banner;
    }

    // The image server is down or not set. (One that answered as another kind
    // of server, or gave no picture, was reached: the compact banner says which.)
    if (const std::optional<ImageGenUnreachableError> server = ImageGenUnreachableError::parse(blob);
        server && (server->kind == ImageGenUnreachableKind::down || server->kind == ImageGenUnreachableKind::noUrl)) {
        // The address decides the body, not the kind: a server reported as down but without an
        // address also gets the text about the missing URL.
        const QString address = server->url.trimmed();
        banner.kind = ChatBanner::Kind::help;
        banner.title = bannerFormat("imageGenUnreachableTitle", {{QStringLiteral("serverName"), server->backendName}});
        banner.steps = {address.isEmpty() ? bannerText("imageGenUnreachableNoUrlBody")
                                          : bannerFormat("imageGenUnreachableBody",
                                                         {{QStringLiteral("serverName"), server->backendName},
                                                          {QStringLiteral("serverAddress"), address}})};
        banner.actions = {QStringLiteral("openImageSettings")};
        banner.icon = QStringLiteral("hide_image");
        return banner;
    }

    // No classifier above claimed the error, so the user sees the message itself, or a friendlier
    // one for socket failures.
    banner.kind = ChatBanner::Kind::compact;
    // Both tests must hold: the whole blob has to match, and the error part itself must contain
    // the word, in this exact case. A word found just in the detail leaves the error as the
    // message.
    const bool socketFailure = ServerUnreachableError::matches(blob) && error.contains(u"SocketException");
    banner.message = socketFailure ? bannerText("connectionFailedMessage") : error;
    // A given detail wins. Otherwise a socket failure moves its raw text here, since the message
    // no longer shows it: "SocketException: refused" appears as details under the general
    // connection text.
    if (detail)
        banner.details = *detail;
    else if (socketFailure)
        banner.details = error;
    if (ModelNotFoundError::matches(error))
        banner.actions = {QStringLiteral("selectModel"), QStringLiteral("goToModels")};
    return banner;
}

} // namespace ChatBanners
