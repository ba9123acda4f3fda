#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"
#include "services/integrations/SiriInferenceSnapshot.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The one-shot replies of the shortcut actions ask, summarize and translate:
// on-device and system models streamed and joined, every network back-end
// reached with one non-streamed request described by a snapshot.
namespace ShortcutOneShot
{

// The whole exchange of one shortcut request.
inline constexpr int kTimeoutMs = 90000;

inline const QString kNoOnDeviceModel =
    QStringLiteral("No on-device model is ready. Download one from Settings → On-Device Models first.");

// The reply, trimmed, for the active back-end of the settings (the cloud
// provider resolved for them, if any). Throws OneShotRequests::Failure with
// the text to show, or the HTTP client's error.
QCoro::Task<QString> runPrompt(AppSettings settings, std::optional<CloudApiProvider> provider, QString systemPrompt,
                               QString userText, bool forceOnDevice = false);

// A chat-completions request to the snapshot's endpoint (LM Studio's tools
// route first when the snapshot uses tools).
QCoro::Task<QString> postOpenAiOneShot(SiriInferenceSnapshot snapshot, QString systemPrompt, QString userText);
// LM Studio's native chat with the snapshot's integrations; none when the
// server has no such route or no output list, so the caller falls back.
QCoro::Task<std::optional<QString>> postLmStudioToolsOneShot(SiriInferenceSnapshot snapshot, QString systemPrompt,
                                                             QString userText);
// The configured server's chat completions with the settings' model and token.
QCoro::Task<QString> runLmStudioOneShot(AppSettings settings, QString systemPrompt, QString userText);

} // namespace ShortcutOneShot
