#pragma once

// The one place that asks for a picture under the current settings and knows
// which back-end ("a1111", "comfyui", "onDevice") is in use.

#include "services/imagegen/ImageGenTypes.h"
#include "utils/ImagePromptResult.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

struct AppSettings;
struct ChatMessage;

namespace ImageGenerationFacade
{

using ProgressCallback = std::function<void(const GenerationProgress &)>;

// The display name of the back-end the settings select.
QString backendName(const AppSettings &settings);
QCoro::Task<GeneratedImage> generateImageForSettings(Txt2ImgParams request, AppSettings settings,
                                                     ProgressCallback onProgress = {});
std::optional<QString> _checkpointFrom(const AppSettings &settings);
// Throws ImageGenUnreachableError.
QCoro::Task<void> ensureImageBackendReachable(AppSettings settings);
QCoro::Task<std::optional<QString>> testBackendConnection(AppSettings settings);
QCoro::Task<void> interruptBackend(AppSettings settings);
QCoro::Task<void> refreshBackendForSettings(AppSettings settings);

ImagePromptResult extractImagePromptFromAssistant(const QString &answer, const QString &reasoning);
bool messageTreeHasGeneratedImages(const ChatMessage &message);
bool messagesHaveGeneratedImages(const QList<ChatMessage> &messages);

} // namespace ImageGenerationFacade
