// Turning a failure into the chat's error text and detail.
#include "providers/chat/ChatErrorLines.h"

#include "providers/chat/ChatRules.h"
#include "providers/chat/OpenChat.h"

#include "models/LanServerError.h"
#include "models/ProviderKind.h"
#include "providers/chat/ReplySession.h"
#include "remote/RemoteHostBackends.h"
#include "services/composer/ChatImagePayload.h"
#include "services/lmstudio/LMStudioService.h"
#include "utils/ConnectHostError.h"
#include "utils/DroppedRequestBodyError.h"
#include "utils/ErrorText.h"
#include "utils/HostInferenceError.h"
#include "utils/LmsMcpError.h"
#include "utils/LocalhostConnectionError.h"
#include "utils/ModelNotFoundError.h"
#include "utils/ServerUnreachableError.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

QString ChatErrorLines::errorText(const QString &raw)
{
    return ErrorText::withoutExceptionPrefix(raw);
}

// True means both the error and its detail were written; false leaves them untouched, so a caller
// can go on to another kind of error. The message takes the size of a large image into account,
// and the detail keeps the failure's own text.
bool ChatErrorLines::setContextOverflowError(const json &error, ReplySession *reply)
{
    // A stream that closed right after the chat started is reported by its own
    // path (with the loaded context length), not as an overflow here.
    if (LMStudioService::isStreamClosedAfterStart(error)) return false;
    if (!LMStudioService::isContextOverflowError(error)) return false;
    (reply ? reply->error : m_open.ownError()) =
        LMStudioService::contextOverflowUserMessage(error, largeUserImageBytes());
    (reply ? reply->errorDetail : m_open.ownErrorDetail()) = ErrorText::of(error);
    return true;
}

// Keeps the same contract as setContextOverflowError: nothing is written unless the error matches.
bool ChatErrorLines::setHostInferenceError(const json &error, ReplySession *reply)
{
    if (!HostInferenceError::matches(error)) return false;
    (reply ? reply->error : m_open.ownError()) = HostInferenceError::userMessage(error, largeUserImageBytes());
    (reply ? reply->errorDetail : m_open.ownErrorDetail()) = ErrorText::of(error);
    return true;
}

// Picks the first guidance that fits, so the order of the branches is part of the result. The
// specific causes (localhost, a dropped request, a missing model, LAN access) come before the
// general "cannot connect" text, which would hide them if it were tested earlier.
bool ChatErrorLines::setSetupGuidanceError(const json &error, const AppSettings &settings,
                                           const std::optional<QString> &modelId, ReplySession *reply)
{
    const QString t = errorText(ErrorText::of(error));
    if (t.isEmpty()) return false;
    // The matchers take JSON, so the stripped text is wrapped as a JSON string. Two of the
    // branches also test the original value, which may be a map whose fields the text alone
    // doesn't show.
    const json tJson = t.toStdString();
    std::optional<QString> message;
    if (LocalhostConnectionError::matches(tJson, settings.serverUrl)) {
        message = QStringLiteral(
            "Can't connect to localhost. On a phone or tablet, localhost means this device — not your computer. In "
            "Settings, use your computer's IP address instead (for example http://192.168.1.10:1234) and keep both "
            "on the same Wi\u2011Fi.");
    } else if (DroppedRequestBodyError::matches(error) || DroppedRequestBodyError::matches(tJson)) {
        message = QStringLiteral(
            "Parvel sent this chat, but it never reached LM Studio. If you run a proxy, tunnel, or extra URL in front "
            "of LM Studio, try without it — or point Parvel straight at LM Studio (your computer's IP, USB, or "
            "Connect).");
    } else if (ModelNotFoundError::matches(error) || ModelNotFoundError::matches(tJson)) {
        // The model named by the caller wins, since it may differ from the one selected in the
        // settings.
        message = ModelNotFoundError::userMessageFor(modelId ? modelId : settings.selectedModel);
    } else if (LanServerError::shouldShowLmStudioLanHelp(t, settings.providerKind(), settings.serverUrl)) {
        // Just hostDown gets the "make sure it is on" wording. Each other classification is shown
        // as a PC that refuses connections.
        message = LanServerError::classify(t) == LanServerErrorKind::hostDown
                      ? QStringLiteral("Can't reach your PC. Make sure it is on, then in LM Studio open Developer → "
                                       "Server Settings and turn on Serve on Local Network.")
                      : QStringLiteral("Your PC is not allowing connections. In LM Studio, open Developer → Server "
                                       "Settings and turn on Serve on Local Network.");
    } else if (const std::optional<QString> host = ConnectHostError::userMessageFor(
                   tJson, settings.isRemoteActive, settings.serverUrl, settings.usbModeEnabled)) {
        message = host;
    } else if (ServerUnreachableError::matches(tJson) || t.contains(QLatin1String("SocketException")) ||
               t.contains(QLatin1String("Connection refused"))) {
        // Besides the matcher, raw socket wording in the text is enough. Both contains() checks
        // are case-sensitive.
        message = serverUnreachableMessage(settings);
    } else if (ProviderKinds::isOnDevice(settings.providerKind()) &&
               t.startsWith(QLatin1String(ChatErrorLines::kOnDeviceFailurePrefix))) {
        // The model on this machine failed with its engine's own words: the
        // on-device guidance, with those words as the detail.
        message = serverUnreachableMessage(settings);
    }
    // No branch matched, so the error lines stay as they were and the caller keeps the failure to
    // report in another way.
    if (!message) return false;
    (reply ? reply->error : m_open.ownError()) = message;
    (reply ? reply->errorDetail : m_open.ownErrorDetail()) = t;
    return true;
}

// The text is tested for three failures: an unrecognized plugin, an ephemeral connection and a pro
// tool failure. Settings that don't use LM Studio's chat API return false before any of them is
// tried.
bool ChatErrorLines::applyLmsPluginError(const QString &text, const AppSettings &settings,
                                         const std::optional<QString> &errorType, ReplySession *reply)
{
    if (!ChatRules::usesLmStudioChatApi(settings)) return false;
    const json t = text.toStdString();
    // Kept in a variable because it is needed twice: it lets the error through and later decides
    // the detail. An unrecognized plugin keeps the raw text as detail, while the other two clear
    // any detail left from before.
    const bool unrecognized = LmsMcpError::isUnrecognizedPlugin(t, errorType);
    if (!unrecognized && !LmsMcpError::isEphemeralConnection(t, errorType) && !LmsMcpError::isProToolFailure(t)) {
        return false;
    }
    (reply ? reply->error : m_open.ownError()) =
        LmsMcpError::userMessage(t, errorType, settings.providerKind() == ProviderKind::lmStudio);
    (reply ? reply->errorDetail : m_open.ownErrorDetail()) = unrecognized ? std::optional<QString>(text) : std::nullopt;
    return true;
}

// The first three kinds return early because telling the user to start a server would not help
// them. Everything else, including a kind name that isn't known, gets the server text built from
// activeProviderKind.
QString ChatErrorLines::serverUnreachableMessage(const AppSettings &settings)
{
    const std::optional<ProviderKind> kind = settings.providerKind();
    if (ProviderKinds::isOnDevice(kind)) {
        return QStringLiteral("On-device inference failed. Try unloading other apps or selecting a smaller model.");
    }
    if (kind == ProviderKind::appleIntelligence) {
        return QStringLiteral("Apple Intelligence is unavailable on this device or build.");
    }
    if (kind == ProviderKind::cloud) {
        return QStringLiteral("Network error. Make sure your device is connected to the internet.");
    }
    // At most one hint is filled in, and it stays empty for other kinds. For jan the message ends
    // "Make sure the server is running (default port 1337)."; without a hint it ends "Make sure
    // the server is running."
    QString portHint;
    if (kind == ProviderKind::ollama) portHint = QStringLiteral(" (default port 11434)");
    if (kind == ProviderKind::jan) portHint = QStringLiteral(" (default port 1337)");
    if (kind == ProviderKind::unsloth) portHint = QStringLiteral(" (default port 8888)");
    return QStringLiteral("Cannot connect to ") + RemoteHostBackends::displayName(settings.activeProviderKind) +
           QStringLiteral(". Make sure the server is running") + portHint + QLatin1Char('.');
}

// Walks back from the newest message and skips user messages without images. After a user photo, a
// reply and a plain text question, the photo is still the one found.
std::optional<QStringList> ChatErrorLines::latestUserImageUrls() const
{
    // The index is signed, so an empty chat starts at -1 and the loop doesn't run.
    for (qsizetype i = m_open.messages().size() - 1; i >= 0; --i) {
        const ChatMessage &m = m_open.messages()[i];
        if (m.role == QLatin1String("user") && m.imageUrls && !m.imageUrls->isEmpty()) return m.imageUrls;
    }
    return std::nullopt;
}

// The size feeds the context overflow and host inference messages. With no image in the chat an
// empty optional is passed on.
std::optional<qint64> ChatErrorLines::largeUserImageBytes() const
{
    // A huge photo in the newest user message is named as the likely cause.
    return ChatImagePayload::largeBytesOrNull(latestUserImageUrls());
}
